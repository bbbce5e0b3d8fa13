#pragma once
// Every tag that opens a diagnostic line, in one table. The tags of the first table are the ones the
// tool this program replaces wrote, kept byte for byte, its spelling ("Unexpecteddd"), its gaps and
// repeats and its Korean words included: shops' log watchers and the support desk search the logs
// for exactly these, and a line that moved to a tidier tag would go unseen. Several flows share a
// tag there on purpose; a new flow takes a tag of the second table, never one of the first.
namespace base::tags {

// clang-format off
//                              tag                                          the line says
inline constexpr char kLogin[]          = "Unexpected error1:";             // the login request failed
inline constexpr char kLoginStep[]      = "Unexpected error2:";             // the login's answer or hand-over failed
inline constexpr char kTabletRequest[]  = "Unexpected error3:";             // the tablet saving request
inline constexpr char kTabletWait[]     = "Unexpected error4:";             // its polls and its time-out cancel
inline constexpr char kStore[]          = "Unexpected error5:";             // the store record, the keep-on-top turn, the cancel key
inline constexpr char kStoreUnread[]    = "Unexpected error6:";             // the store record unread or not allowed
inline constexpr char kChange[]         = "Unexpected error7:";             // a saving or point use; the coupon look-up
inline constexpr char kCouponsUnread[]  = "Unexpectedbbb error8:";          // the coupon list unread
inline constexpr char kSavingUnread[]   = "Unexpecteddd error8:";           // a point saving's answer unread
inline constexpr char kUseUnread[]      = "Unexpectedee error8:";           // a point use's answer unread
inline constexpr char kStampHistory[]   = "Unexpected error9 홈페이지미사용2:";  // the stamp history, and both histories unread
inline constexpr char kPointHistory[]   = "Unexpected error 홈페이지미사용 포인트1:"; // the point history request
inline constexpr char kPointInfo[]      = "Unexpected error 포인트 조회1:";    // the balance look-up before a use
inline constexpr char kCancel[]         = "Unexpected error10:";            // a history cancel, a coupon use, a double's cancel
inline constexpr char kListWindow[]     = "Unexpected error11:";            // a list window's handler
inline constexpr char kOpenUrl[]        = "Unexpected error (openUrl):";    // the homepage window
inline constexpr char kNoRule[]         = "오류";                            // a key in a mode no rule covers (a line alone)

// This program's own, for what the tool above never did.
inline constexpr char kJournal[]        = "journal";                        // the journal unavailable or moved aside
inline constexpr char kJournalCheck[]   = "journal check:";                 // a look-up for the journal's rows
inline constexpr char kInstance[]       = "instance";                       // the folder's lock or socket
inline constexpr char kStoreNotUsed[]   = "credential store not used:";     // the keyring locked or missing
inline constexpr char kPasswordUnread[] = "remembered password not read:";  // the keyring's read failed
inline constexpr char kPasswordKept[]   = "password not remembered:";       // the keyring's write failed
// clang-format on

} // namespace base::tags
