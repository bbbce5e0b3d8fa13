// The demo server's customer-tablet page in Debian's Chromium at a tablet's 800×1280: Lighthouse's
// accessibility score while idle, with a request waiting and after a confirmation (each must be 100),
// and the page used as a customer uses it: a request appears without a reload, typed digits survive
// the polls, 적립 and 거절 answer it, and no internal number is left in the text; without scripts
// the idle page still picks up a request and 적립 still answers it.
//
//   node tools/tablet-page-check/check.mjs --server build/default/tools/demo-server/demo-server \
//       [--lighthouse build/lighthouse] [--screenshots DIR]
//
// Lighthouse comes from the npm registry into build/lighthouse (scripts/install-lighthouse.sh);
// CHROME_PATH names the browser (default /usr/bin/chromium). Prints one line per check and per
// score; exits 1 when any fails.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const args = { lighthouse: 'build/lighthouse', screenshots: '' };
for (let i = 2; i < process.argv.length; i += 2) {
    const name = process.argv[i].replace(/^--/, '');
    if (!(name in args) && name !== 'server') {
        console.error(`unknown option ${process.argv[i]}`);
        process.exit(2);
    }
    args[name] = process.argv[i + 1];
}
if (!args.server) {
    console.error('usage: check.mjs --server <demo-server> [--lighthouse <dir>] [--screenshots <dir>]');
    process.exit(2);
}
if (args.screenshots)
    mkdirSync(args.screenshots, { recursive: true });
const lighthouseDir = resolve(args.lighthouse);
if (!existsSync(join(lighthouseDir, 'node_modules', 'lighthouse'))) {
    console.error(`no Lighthouse in ${lighthouseDir}: run scripts/install-lighthouse.sh`);
    process.exit(1);
}
const chromePath = process.env.CHROME_PATH || '/usr/bin/chromium';
if (!existsSync(chromePath)) {
    console.error(`no Chromium at ${chromePath}: install Debian's package chromium`);
    process.exit(1);
}

const fromLighthouseDir = createRequire(join(lighthouseDir, 'package.json'));
const load = async (name) => import(pathToFileURL(fromLighthouseDir.resolve(name)).href);
const { default: lighthouse } = await load('lighthouse');
const chromeLauncher = await load('chrome-launcher');
const puppeteer = (await load('puppeteer-core')).default;

const width = 800;
const height = 1280;
const store = 'stamp-tablet';
const password = 'stamp1234';
const customerPhone = '01077778888';

let failures = 0;
const started = Date.now();
function check(ok, what) {
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${what} [${Date.now() - started} ms]`);
    if (!ok)
        failures += 1;
}

// The demo server on a free port, read from its first line.
function startServer() {
    return new Promise((resolvePort, reject) => {
        const child = spawn(args.server, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
        let output = '';
        child.on('error', reject);
        child.on('exit', (code) => reject(new Error(`demo-server ended (${code}) before listening`)));
        child.stdout.on('data', (chunk) => {
            output += chunk;
            const found = output.match(/listening on http:\/\/127\.0\.0\.1:(\d+)\//);
            if (found) {
                child.removeAllListeners('exit');
                child.stdout.resume();
                resolvePort({ child, port: Number(found[1]) });
            }
        });
    });
}

const { child: server, port } = await startServer();
const origin = `http://127.0.0.1:${port}`;
const tabletUrl = `${origin}/tablet/${store}`;

async function api(path, fields, token) {
    const headers = { 'Content-Type': 'application/x-www-form-urlencoded' };
    if (token)
        headers.Authorization = `Token ${token}`;
    const answer = await fetch(`${origin}/api/v1/${path}`, {
        method: 'POST', headers, body: new URLSearchParams(fields).toString(),
    });
    if (!answer.ok)
        throw new Error(`${path}: ${answer.status} ${await answer.text()}`);
    return answer.json();
}

const token = (await api('token-auth/', { username: store, password })).token;
const requestSaving = async (count) => (await api('pos_req_saving/', { count: String(count) }, token)).id;

const userDataDir = mkdtempSync(join(tmpdir(), 'tablet-page-check-'));
const chrome = await chromeLauncher.launch({
    chromePath,
    userDataDir,
    chromeFlags: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
        `--window-size=${width},${height}`],
});
const scores = [];

try {
    const browser = await puppeteer.connect({
        browserURL: `http://127.0.0.1:${chrome.port}`,
        defaultViewport: { width, height, deviceScaleFactor: 1, isMobile: true, hasTouch: true },
    });

    const page = await browser.newPage();

    async function audit(state) {
        const config = {
            extends: 'lighthouse:default',
            settings: {
                onlyCategories: ['accessibility'],
                formFactor: 'mobile',
                screenEmulation: { mobile: true, width, height, deviceScaleFactor: 1, disabled: false },
                disableFullPageScreenshot: true,
                // Throttling stays simulated: with none ('provided') Lighthouse never sees a page that
                // polls as loaded and waits out its 45 s limit.
            },
        };
        // A tab of its own, so that the audit's navigation leaves the customer's page as it is.
        const tab = await browser.newPage();
        const run = await lighthouse(tabletUrl, { logLevel: 'error', output: 'json' }, config, tab);
        await tab.close();
        await page.bringToFront();
        const category = run.lhr.categories.accessibility;
        const score = Math.round(category.score * 100);
        scores.push(`${state} ${score}`);
        console.log(`lighthouse accessibility, ${state}: ${score} [${Date.now() - started} ms]`);
        if (score < 100) {
            failures += 1;
            for (const ref of category.auditRefs) {
                const result = run.lhr.audits[ref.id];
                if (ref.weight > 0 && result.score !== null && result.score < 1)
                    console.log(`  failed: ${ref.id} (${result.title})`);
            }
        }
    }

    async function screenshot(page, name) {
        if (args.screenshots)
            await page.screenshot({ path: join(args.screenshots, name) });
    }

    const visibleText = () => page.evaluate(() => document.body.innerText);
    const formShown = () => page.waitForSelector('#confirm:not([hidden])', { visible: true, timeout: 15000 });
    const statePolls = (count) => new Promise((done, fail) => {
        let seen = 0;
        const timer = setTimeout(() => fail(new Error(`fewer than ${count} polls in 15 s`)), 15000);
        const onResponse = (response) => {
            if (response.url().endsWith('/state') && ++seen === count) {
                page.off('response', onResponse);
                clearTimeout(timer);
                done();
            }
        };
        page.on('response', onResponse);
    });

    // Idle.
    await page.goto(tabletUrl, { waitUntil: 'load' });
    check(await page.$('meta[http-equiv="refresh"]') === null, 'idle: no refresh while scripts run');
    check(await page.$eval('meta[name=viewport]', (m) => m.content) === 'width=device-width, initial-scale=1',
        'idle: laid out at the tablet\'s width');
    check(await page.evaluate(() => document.documentElement.clientWidth) === width,
        `idle: ${width} CSS px wide, not shrunk`);
    await screenshot(page, 'tablet-page-idle.png');
    await audit('idle');

    // A request arrives while the page is open: shown by the poll, in place.
    await page.evaluate(() => { window.sameDocument = true; });
    const first = await requestSaving(4);
    await formShown();
    check(await page.evaluate(() => window.sameDocument === true), 'waiting: shown without reloading the page');
    check(await page.evaluate(() => document.activeElement.name) === 'phone_number',
        'waiting: the number field has the focus');
    for (const selector of ['button.save', 'button.decline', '#phone_number']) {
        const box = await (await page.$(selector)).boundingBox();
        check(box.width >= 48 && box.height >= 48,
            `waiting: ${selector} ${Math.round(box.width)}×${Math.round(box.height)} CSS px`);
    }
    const textSize = await page.$eval('#request', (p) => parseFloat(getComputedStyle(p).fontSize));
    check(textSize >= 24, `waiting: request text ${textSize} px`);
    await page.keyboard.type(customerPhone);
    await statePolls(2);
    check(await page.$eval('#phone_number', (input) => input.value) === customerPhone,
        'waiting: typed digits kept across polls');
    check(!(await visibleText()).includes(String(first)), 'waiting: no request number in the text');
    await screenshot(page, 'tablet-page.png');
    await audit('waiting');

    // The customer confirms.
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('button.save')]);
    await page.waitForSelector('#notice:not([hidden])', { visible: true });
    const confirmedText = await visibleText();
    check(confirmedText.includes('적립되었습니다.'), 'confirmed: the customer is told');
    check(!confirmedText.includes(String(first)) && !confirmedText.includes(customerPhone) &&
        !(await page.content()).includes(customerPhone), 'confirmed: neither request number nor phone number');
    const answered = await api('pos_saving/', { id: String(first) }, token);
    check(answered.use_yn === 'y' && answered.phone_number === customerPhone, 'confirmed: saved on the server');
    await screenshot(page, 'tablet-page-confirmed.png');
    await audit('confirmed');

    // The next one is refused.
    const second = await requestSaving(2);
    await formShown();
    await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click('button.decline')]);
    await page.waitForSelector('#notice:not([hidden])', { visible: true });
    const declinedText = await visibleText();
    check(declinedText.includes('적립하지 않았습니다.') && !declinedText.includes(String(second)),
        'declined: told, with no request number');
    const refused = await api('pos_saving/', { id: String(second) }, token);
    check(refused.phone_number === '', 'declined: answered with no number on the server');
    await screenshot(page, 'tablet-page-declined.png');

    // Without scripts: the idle page refreshes itself until a request comes, and the forms answer it.
    const plain = await browser.newPage();
    await plain.setJavaScriptEnabled(false);
    await plain.goto(tabletUrl, { waitUntil: 'load' });
    const third = await requestSaving(1);
    await plain.waitForSelector('#confirm:not([hidden])', { visible: true, timeout: 15000 });
    await plain.type('#phone_number', customerPhone);
    await Promise.all([plain.waitForNavigation({ waitUntil: 'load' }), plain.click('button.save')]);
    const plainText = await plain.evaluate(() => document.body.innerText);
    const plainAnswer = await api('pos_saving/', { id: String(third) }, token);
    check(plainText.includes('적립되었습니다.') && plainAnswer.phone_number === customerPhone,
        'without scripts: the request shows up and 적립 answers it');
    await plain.close();

    await browser.disconnect();
} catch (error) {
    console.log(`FAIL ${error.stack || error}`);
    failures += 1;
} finally {
    await chrome.kill();
    server.kill();
    rmSync(userDataDir, { recursive: true, force: true });
}

console.log(`scores: ${scores.join(', ')}`);
console.log(failures === 0 ? 'tablet page: all checks passed' : `tablet page: ${failures} check(s) failed`);
process.exit(failures === 0 ? 0 : 1);
