/*
 * Answers the HTML addresses and the tablet's polls. handle_page picks the area by path prefix;
 * tablet() and manage() find the store, choose the action and call DemoState, which signals a
 * refused change by throwing Refusal. The tablet keeps one cycle going: the page carries the id of
 * the waiting request, a post sends that id back, and the script's polls swap in the next request.
 * Both tablet_page and tablet_state draw on tablet_view, so page and poll agree on what is
 * waiting.
 */
#include "pages.h"

#include "form.h"

#include <map>

namespace demo {
namespace {

using Form = std::map<std::string, std::string>;

// The management pages, as the program's web window shows them.
const char* const site_style =
    "body{font-family:sans-serif;margin:2em;max-width:40em}"
    "table{border-collapse:collapse}td,th{border:1px solid #999;padding:.3em .6em}"
    ".error{color:#c00}.notice{color:#555}input,button{font-size:1.2em;margin:.2em}";

// Only the title is escaped here. The style, the head extras and the body go in as they are, so
// callers escape every store or customer text they put there. A title must arrive unescaped, or "A
// & B" would be escaped twice.
std::string page(std::string_view title, std::string_view style, std::string_view head_extra,
                 std::string_view body) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\">";
    html += head_extra;
    html += "<title>";
    html += html_escape(title);
    html += "</title><style>";
    html += style;
    html += "</style></head><body>\n";
    html += body;
    html += "</body></html>\n";
    return html;
}

std::string page(std::string_view title, std::string_view head_extra, std::string_view body) {
    return page(title, site_style, head_extra, body);
}

HttpResponse not_found() {
    return html_response(404, page("Not found", "", "<h1>Not found</h1>\n"));
}

// Status 303 makes the browser fetch the location with GET, whatever the method of the request
// was.
HttpResponse see_other(std::string location) {
    HttpResponse response = html_response(303, "");
    response.location = std::move(location);
    return response;
}

// A missing field and an empty one look the same to the caller. For "id" both then fail in
// parse_integer; for "valid_days" both mean no limit.
std::string field(const Form& form, const std::string& name) {
    const auto found = form.find(name);
    return found == form.end() ? std::string() : found->second;
}

// People type phone numbers with dashes and blanks; the service keeps the digits.
std::string digits_only(std::string_view text) {
    // "010-1234 5678" becomes "01012345678". Characters other than dashes and blanks, letters
    // included, stay in and are passed on to the state.
    std::string out;
    for (char c : text)
        if (c != '-' && c != ' ')
            out.push_back(c);
    return out;
}

std::string request_text(const TabletRequest& request) {
    if (request.kind == RequestKind::Stamp)
        return "스탬프 " + std::to_string(request.amount) + "개 적립 요청";
    return "매출금액 " + std::to_string(request.amount) + "원 적립 요청";
}

// Takes the first pending entry in the order of store.requests, which is the oldest as long as new
// ones are added at the end. The pointer leads into the store, so it is used before the store
// changes; null means nothing waits.
const TabletRequest* oldest_pending(const Store& store) {
    for (const TabletRequest& request : store.requests)
        if (request.pending())
            return &request;
    return nullptr;
}

// What the tablet shows, for the page and for its script's polls alike. The id only travels in the
// forms' hidden fields and the poll's JSON: a customer has no use for the service's numbering.
struct TabletView {
    // Empty while the tablet is idle. The page and the script both decide by this, not by the
    // text, whether to show the form.
    std::optional<long long> id; // the waiting request's
    std::string text;
    std::string notice;
};

// The notice is handed on in both cases; hiding it while a request waits is left to the page and
// the script.
TabletView tablet_view(const Store& store) {
    const TabletRequest* request = oldest_pending(store);
    if (request)
        return {request->id, request_text(*request), store.tablet_notice};
    return {std::nullopt, "대기 중인 적립 요청이 없습니다.", store.tablet_notice};
}

HttpResponse tablet_state(const Store& store) {
    const TabletView view = tablet_view(store);
    // An idle tablet sends null as the id, which the script's show() turns into an empty string,
    // the same value the hidden field has on an idle page.
    return json_response(200, {{"id", view.id ? nlohmann::json(*view.id) : nlohmann::json()},
                               {"text", view.text},
                               {"notice", view.notice}});
}

// Read by a customer at arm's length and tapped with a finger: large text, controls well above the
// 48 px a fingertip needs, the layout sized to the tablet rather than shrunk from a desktop width.
const char* const tablet_style =
    "body{font-family:sans-serif;font-size:24px;line-height:1.4;color:#1a1a1a;background:#fff;margin:0;"
    "padding:32px 24px}"
    "main{max-width:720px;margin:0 auto}"
    "h1{font-size:32px;margin:0 0 32px}"
    "#request{font-size:40px;font-weight:bold;margin:0 0 32px}"
    "label{display:block;font-size:28px;margin:0 0 8px}"
    "input{box-sizing:border-box;width:100%;min-height:88px;font-size:40px;letter-spacing:.08em;"
    "padding:8px 16px;border:2px solid #555;border-radius:12px}"
    ".actions{display:flex;gap:24px;margin-top:32px}"
    "button{flex:1;min-height:88px;min-width:160px;font-size:36px;font-weight:bold;border-radius:12px;"
    "border:3px solid #0b5394;cursor:pointer}"
    ".save{background:#0b5394;color:#fff}.decline{background:#fff;color:#0b5394}"
    "input:focus-visible,button:focus-visible{outline:4px solid #b35c00;outline-offset:3px}"
    ".error{font-size:28px;font-weight:bold;color:#b00020}"
    ".notice{font-size:40px;font-weight:bold;color:#1b5e20;margin:0 0 32px}"
    "[hidden]{display:none!important}";

// Keeps the page current without reloading it, so nothing the customer typed is thrown away; a
// new request clears the field, since digits typed for another request must not answer it.
// Server text goes in as text only.
const char* const tablet_script =
    "<script>(function(){"
    "var main=document.querySelector('main'),home=main.getAttribute('data-home'),"
    "form=document.getElementById('confirm'),decline=document.getElementById('decline'),"
    "phone=form.elements.phone_number,request=document.getElementById('request'),"
    "notice=document.getElementById('notice'),error=document.getElementById('error'),"
    "shown=form.elements.id.value;"
    // An error page is the answer to a post: a reload there would send the answer again.
    "if(location.pathname!==home)history.replaceState(null,'',home);"
    "function show(s){"
    "var id=s.id===null?'':String(s.id);"
    "notice.textContent=s.notice;notice.hidden=id!==''||s.notice==='';"
    "if(id===shown)return;"
    "shown=id;request.textContent=s.text;"
    "if(error)error.hidden=true;"
    "form.elements.id.value=id;decline.elements.id.value=id;"
    "phone.value='';form.hidden=id==='';"
    "if(id!=='')phone.focus();}"
    "function poll(){"
    "fetch(home+'/state',{cache:'no-store'})"
    ".then(function(r){return r.ok?r.json():null;})"
    ".then(function(s){if(s)show(s);},function(){})"
    ".then(function(){setTimeout(poll,2000);});}"
    "setTimeout(poll,2000);"
    "})();</script>\n";

// Serves the plain view with status 200 and an empty error, and a refused post with the refusal's
// status and a message. The element ids "confirm", "decline", "request", "notice" and "error" and
// the field names are looked up by tablet_script, so a rename has to happen in both places. The
// error paragraph exists only when there is an error, which is why the script tests for it.
HttpResponse tablet_page(const Store& store, int status, std::string_view error) {
    // Escaped once here, because it goes into attributes only: data-home, both form actions and
    // the refresh address.
    const std::string home = "/tablet/" + html_escape(store.login);
    const TabletView view = tablet_view(store);
    const std::string id = view.id ? std::to_string(*view.id) : std::string();
    // The leading blank separates the attribute from the closing quote it is appended to.
    const std::string waiting_only = view.id ? "" : " hidden";
    std::string body = "<main data-home=\"" + home + "\">\n<h1>" + html_escape(store.name) + "</h1>\n";
    if (!error.empty())
        body += "<p class=\"error\" id=\"error\" role=\"alert\">" + html_escape(error) + "</p>\n";
    // The last answer is news only while nothing waits; beside a new request it would mislead.
    body += "<p class=\"notice\" id=\"notice\" aria-live=\"polite\"" +
            (view.id || view.notice.empty() ? std::string(" hidden") : std::string()) + ">" +
            html_escape(view.notice) + "</p>\n";
    body += "<p id=\"request\" aria-live=\"polite\">" + html_escape(view.text) + "</p>\n";
    // The form is in the page even when idle, only hidden, so the script can reveal it for a new
    // request without a reload. The hidden id ties the answer to the request that was on the
    // screen.
    body += "<form id=\"confirm\" method=\"post\" action=\"" + home + "/confirm\"" + waiting_only +
            "><input type=\"hidden\" name=\"id\" value=\"" + id +
            "\">\n<label for=\"phone_number\">전화번호</label>\n"
            "<input id=\"phone_number\" name=\"phone_number\" type=\"tel\" inputmode=\"numeric\" "
            "autocomplete=\"off\"" +
            (view.id ? " autofocus" : "") +
            ">\n<div class=\"actions\"><button type=\"submit\" class=\"save\">적립</button>"
            "<button type=\"submit\" class=\"decline\" form=\"decline\">거절</button></div>\n</form>\n";
    // HTML forms cannot be nested, so declining has a form of its own; its button sits beside the
    // other one and refers to this form by id. A decline therefore sends the id but not the typed
    // phone number.
    body += "<form id=\"decline\" method=\"post\" action=\"" + home +
            "/decline\"><input type=\"hidden\" name=\"id\" value=\"" + id + "\"></form>\n";
    body += "</main>\n";
    // The script looks up its elements as soon as it runs, so it has to come after them in the
    // body.
    body += tablet_script;
    // Without scripts the idle tablet still picks up a new request; while one waits nothing reloads,
    // so the digits being typed stay.
    std::string head = "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    // The refresh names the tablet's address because after a refused post the browser is still at
    // "/confirm" or "/decline".
    if (!view.id)
        head += "<noscript><meta http-equiv=\"refresh\" content=\"2;url=" + home + "\"></noscript>";
    return html_response(status, page(store.name + " - 고객 태블릿", tablet_style, head, body));
}

HttpResponse tablet(DemoState& state, const HttpRequest& request, std::string_view rest,
                    Clock::time_point now) {
    // For "shop/confirm" the login is "shop" and the action "/confirm", slash included. Without a
    // slash, substr(0, npos) takes the whole rest as the login and the action is empty.
    const std::size_t slash = rest.find('/');
    Store* store = state.store_by_login(std::string(rest.substr(0, slash)));
    if (!store)
        return not_found();
    const std::string_view action = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    if (action.empty() || action == "/")
        return request.method == "GET" ? tablet_page(*store, 200, "") : html_response(405, "");
    if (action == "/state")
        return request.method == "GET" ? tablet_state(*store)
                                       : json_error(405, "Method \"" + request.method + "\" not allowed.");
    if (action != "/confirm" && action != "/decline")
        return not_found();
    if (request.method != "POST")
        return html_response(405, "");
    const auto form = parse_form(request.body);
    if (!form)
        return tablet_page(*store, 400, "잘못된 요청입니다.");
    // A missing, empty or non-numeric id is refused here, before the state is touched.
    const auto id = parse_integer(field(*form, "id"));
    if (!id)
        return tablet_page(*store, 400, "잘못된 요청입니다.");
    try {
        // The posted id is answered, not whichever request is pending by now, so a request that
        // arrived while the customer was typing does not receive this answer.
        if (action == "/confirm")
            state.confirm_request(*store, *id, digits_only(field(*form, "phone_number")), now);
        else
            state.decline_request(*store, *id, now);
    } catch (const Refusal& refusal) {
        // The customer gets a fixed sentence chosen by status instead of the refusal's own text:
        // 400 asks to check the phone number, 409 says the request was already handled or
        // cancelled, and other statuses say it was not found.
        const char* text = refusal.status() == 400   ? "전화번호를 확인해주세요."
                           : refusal.status() == 409 ? "이미 처리되었거나 취소된 요청입니다."
                                                     : "요청을 찾을 수 없습니다.";
        return tablet_page(*store, refusal.status(), text);
    }
    // Redirect after the post, so a reload of the page does not send the answer twice.
    return see_other("/tablet/" + store->login);
}

std::string manage_nav(const Store& store) {
    // This goes into an href, so the ampersand is written as an entity and the browser requests
    // "?&url=...". The empty piece before the "&" is skipped by parse_form.
    const std::string base = "/manage/stores/me/login/" + std::to_string(store.account) + "?&amp;url=";
    return "<h1>" + html_escape(store.name) + "</h1>\n<p><a href=\"" + base +
           "customers:customer_list\">고객 목록</a> | <a href=\"" + base +
           "stores:store_me_give_coupon\">쿠폰 발급</a></p>\n";
}

HttpResponse customer_list(const Store& store) {
    std::string body = manage_nav(store) + "<h2>고객 목록</h2>\n<table id=\"customers\"><tr><th>전화번호</th>"
                                           "<th>스탬프</th><th>포인트</th><th>쿠폰</th></tr>\n";
    for (const auto& [phone, customer] : store.customers) {
        std::size_t coupons = 0;
        // The condition adds 1 for an unused coupon of this phone number and 0 otherwise. Each
        // customer row goes through all coupons of the store.
        for (const Coupon& coupon : store.coupons)
            coupons += coupon.phone == phone && !coupon.used;
        body += "<tr><td>" + html_escape(phone) + "</td><td>" + std::to_string(customer.stamps) +
                "</td><td>" + std::to_string(customer.points) + "</td><td>" + std::to_string(coupons) +
                "</td></tr>\n";
    }
    body += "</table>\n";
    return html_response(200, page(store.name + " - 고객 목록", "", body));
}

// A POST issues the coupon first, then the same page is drawn with the result above an empty form;
// other methods only draw the form. The checks made here throw Refusal as well, so their messages
// take the same way out as those from issue_coupon.
HttpResponse give_coupon(DemoState& state, Store& store, const HttpRequest& request, Clock::time_point now) {
    std::string message;
    int status = 200;
    if (request.method == "POST") {
        const auto form = parse_form(request.body);
        try {
            // This has to come first, since the lines below dereference the form.
            if (!form)
                throw Refusal(400, "malformed form");
            // Stays empty when no days are given, which issues a coupon without an end date.
            std::optional<long long> until;
            const std::string days = field(*form, "valid_days");
            if (!days.empty()) {
                const auto count = parse_integer(days);
                if (!count || *count < 1 || *count > 3650)
                    throw Refusal(400, "valid_days must be from 1 to 3650, or empty for no limit");
                // Whole seconds since the clock's epoch plus 86400 for each day: 30 days add
                // 2592000. The limit of 3650 days keeps the product far from overflowing.
                until = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() +
                        *count * 86400;
            }
            const Coupon& coupon = state.issue_coupon(store, digits_only(field(*form, "phone_number")),
                                                      field(*form, "name"), until);
            message = "<p class=\"notice\" id=\"result\">발급 완료: " + html_escape(coupon.name) + " → " +
                      html_escape(coupon.phone) + "</p>\n";
        } catch (const Refusal& refusal) {
            // The page carries the refusal's status, so a failed issue is visible to a program as
            // well as to a reader.
            status = refusal.status();
            message = "<p class=\"error\" id=\"result\">발급 실패: " + html_escape(refusal.what()) + "</p>\n";
        }
    }
    // The query string of the post address selects this page again in manage(), while the coupon's
    // fields are read from the body.
    const std::string action =
        "/manage/stores/me/login/" + std::to_string(store.account) + "?&amp;url=stores:store_me_give_coupon";
    std::string body =
        manage_nav(store) + "<h2>쿠폰 발급</h2>\n" + message + "<form method=\"post\" action=\"" + action +
        "\">\n<p><label>전화번호 <input name=\"phone_number\" inputmode=\"numeric\" autofocus></label></p>\n"
        "<p><label>쿠폰 이름 <input name=\"name\"></label></p>\n"
        "<p><label>사용 기한(일, 비우면 무기한) <input name=\"valid_days\" inputmode=\"numeric\">"
        "</label></p>\n<p><button type=\"submit\">발급</button></p>\n</form>\n";
    return html_response(status, page(store.name + " - 쿠폰 발급", "", body));
}

HttpResponse manage(DemoState& state, const HttpRequest& request, std::string_view account_text,
                    Clock::time_point now) {
    const auto account = parse_integer(account_text);
    // Text that is not a whole number, such as "12/x", gives a null store and so the same 404 as
    // an unknown account.
    Store* store = account ? state.store_by_account(*account) : nullptr;
    if (!store)
        return not_found();
    // A query string with a malformed escape leaves url empty, which matches neither page and ends
    // in 404.
    const auto query = parse_form(target_query(request.target));
    const std::string url = query ? field(*query, "url") : std::string();
    if (url == "customers:customer_list")
        return request.method == "GET" ? customer_list(*store) : html_response(405, "");
    if (url == "stores:store_me_give_coupon")
        return give_coupon(state, *store, request, now);
    return not_found();
}

HttpResponse index(const DemoState& state) {
    std::string body =
        "<h1>데모 서버</h1>\n<table><tr><th>로그인 ID</th><th>매장</th><th>종류</th><th>태블릿</th>"
        "<th>관리</th></tr>\n";
    for (const auto& [login, store] : state.stores()) {
        const std::string manage_base =
            "/manage/stores/me/login/" + std::to_string(store.account) + "?&amp;url=";
        // The login is escaped both as cell text and inside the link's attribute; the numeric
        // account needs no escaping.
        body += "<tr><td>" + html_escape(login) + "</td><td>" + html_escape(store.name) + "</td><td>" +
                html_escape(store.kind) + "</td><td><a href=\"/tablet/" + html_escape(login) +
                "\">태블릿</a></td><td><a href=\"" + manage_base +
                "customers:customer_list\">고객</a> <a href=\"" + manage_base +
                "stores:store_me_give_coupon\">쿠폰</a></td></tr>\n";
    }
    body += "</table>\n";
    return html_response(200, page("데모 서버", "", body));
}

} // namespace

// The path and the parts cut from it are views into request.target, so they stay valid for the
// whole call. An empty result tells the caller that the path belongs to none of these pages, which
// differs from a 404 for an unknown store.
std::optional<HttpResponse> handle_page(DemoState& state, const HttpRequest& request, Clock::time_point now) {
    const std::string_view path = target_path(request.target);
    const std::string_view tablet_prefix = "/tablet/";
    const std::string_view manage_prefix = "/manage/stores/me/login/";
    if (path == "/")
        return index(state);
    // substr shortens the count for a short path, so "/tab" simply compares unequal. "/tablet"
    // without the final slash does not match either.
    if (path.substr(0, tablet_prefix.size()) == tablet_prefix)
        return tablet(state, request, path.substr(tablet_prefix.size()), now);
    if (path.substr(0, manage_prefix.size()) == manage_prefix)
        return manage(state, request, path.substr(manage_prefix.size()), now);
    return std::nullopt;
}

} // namespace demo
