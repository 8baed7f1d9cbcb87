// Browser tests of the web layer against the test pages of web_test_server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';

const src = process.env.CRM_SOURCE_DIR;
const serverBin = process.env.WEB_TEST_SERVER;
const require = createRequire(path.join(src, 'web', 'package.json'));
const { chromium } = require('playwright-core');

const servers = [];
let browser;

function startServer(extra = []) {
  return new Promise((resolve, reject) => {
    const proc = spawn(serverBin, ['--port', '0', '--wwwroot', path.join(src, 'wwwroot'),
      '--templates', path.join(src, 'tests/e2e/web/templates'), ...extra], { stdio: ['ignore', 'pipe', 'inherit'] });
    servers.push(proc);
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/LISTENING (\d+)/);
      if (m) resolve(`http://127.0.0.1:${m[1]}`);
    });
    proc.on('exit', (code) => reject(new Error(`test server ended with ${code}`)));
    setTimeout(() => reject(new Error('test server did not start')), 10000);
  });
}

let base, shortBase;

before(async () => {
  base = await startServer();
  shortBase = await startServer(['--timeout', '2']);
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run'],
  });
});

after(async () => {
  if (browser) await browser.close();
  for (const p of servers) p.kill('SIGTERM');
});

async function login(page, user, url = base) {
  await page.goto(url + '/');
  await page.fill('#edtuser', user);
  await page.click('#btnlogin');
  await page.waitForSelector('#lbluser');
  assert.equal(await page.textContent('#lbluser'), user);
}

test('asynchronous login, a notice left for the next page, and submits', async () => {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await page.goto(base + '/');
  assert.equal(await page.textContent('h1'), 'Test & Co');
  await page.click('#btnlogin');  // no user: a message dialog, the page stays
  await page.waitForSelector('.web-message-text');
  assert.equal(await page.textContent('.web-message-text'), ' ** Failed to log in ** No <user> given');
  await page.click('.web-message-dialog button:has-text("OK")');
  await page.fill('#edtuser', 'ann');
  await page.click('#btnlogin');
  await page.waitForSelector('#lbluser');
  assert.match(await page.textContent('.web-notify'), /Logged in as ann/);
  await page.click('#btnsubmit');
  await page.waitForFunction(() => document.querySelector('#lblsubmits').textContent === '1');
  await page.click('#btnsubmit');
  await page.waitForFunction(() => document.querySelector('#lblsubmits').textContent === '2');
  await ctx.close();
});

test('an asynchronous event changes controls without reloading the page', async () => {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await login(page, 'ann');
  await page.evaluate(() => { window.marker = 42; });
  await page.fill('#edtecho', 'hi <b>');
  await page.click('#btnasync');
  await page.waitForFunction(() => document.querySelector('#lblasync').textContent === '1:hi <b>');
  assert.equal(await page.inputValue('#edtecho'), 'hi <b>!');
  assert.equal(await page.evaluate(() => window.marker), 42);
  await ctx.close();
});

test('a hidden-grid click opens the entry; a forged click is refused', async () => {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await login(page, 'ann');
  await page.fill('#edtcustomer', '*');
  await page.click('#btnsearch');
  await page.waitForSelector('ul[data-role=listview]');
  assert.equal(await page.textContent('.ui-li-count'), '3');
  await page.fill('.web-listview-filter', 'neil');
  assert.equal(await page.locator('ul[data-role=listview] > li:not(.web-filtered)').count(), 2);  // divider + O'Neil
  await page.click('a:has-text("Customer O\'Neil")');
  await page.waitForSelector('#lblcustomer');
  assert.equal(await page.textContent('#lblcustomer'), "Customer: O'Neil");
  await page.click('#btnback');
  await page.waitForSelector('#lbluser');

  await page.fill('#edtcustomer', 'C_0');
  await page.click('#btnsearch');
  await page.waitForSelector('.ui-li-count');
  // A key that was never rendered, and one that was rendered but not in this list.
  for (const forged of ['0_C999', '0_C002']) {
    await Promise.all([page.waitForNavigation(), page.evaluate((k) => SubmitClickConfirm('CUSTOMERLIST', k, true, ''), forged)]);
    await page.waitForSelector('.web-message-text');
    assert.match(await page.textContent('.web-message-text'), /not on the page any more/);
    assert.equal(await page.locator('#lblcustomer').count(), 0);
    await page.click('.web-message-dialog button:has-text("OK")');
  }
  await ctx.close();
});

test('dialog, download and upload', async () => {
  const ctx = await browser.newContext({ acceptDownloads: true });
  const page = await ctx.newPage();
  await login(page, 'ann');
  assert.equal(await page.isVisible('#lbldialog'), false);
  await page.click('#btnopen');
  await page.waitForSelector('#lbldialog', { state: 'visible' });
  assert.equal(await page.textContent('.ui-dialog-title'), 'Test dialog');
  await page.click('#btnclose');
  await page.waitForSelector('#lbldialog', { state: 'hidden' });

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btndownload')]);
  assert.equal(download.suggestedFilename(), 'Quote Müller 1.pdf');
  const url = download.url();
  const stream = await download.createReadStream();
  let body = '';
  for await (const chunk of stream) body += chunk;
  assert.equal(body, '%PDF-1.4 test');
  const again = await page.evaluate(async (u) => (await fetch(u)).status, url);
  assert.equal(again, 404);  // one-time URL

  await page.setInputFiles('input[data-upload=upfile]',
    { name: 'evil name.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
  await page.waitForFunction(() => document.querySelector('#lblupload').textContent !== '');
  assert.equal(await page.textContent('#lblupload'), 'evil name.txt 5 hello');
  await page.setInputFiles('input[data-upload=upfile]',
    { name: 'big.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(2048) });
  await page.waitForSelector('.web-message-text');
  assert.match(await page.textContent('.web-message-text'), /larger than the allowed 1024 bytes/);
  await ctx.close();
});

test('two sessions in one browser, each bound to that browser', async () => {
  const ctx = await browser.newContext();
  const a = await ctx.newPage();
  const b = await ctx.newPage();
  await login(a, 'ann');
  await login(b, 'bob');
  assert.notEqual(a.url(), b.url());
  await a.reload();
  await b.reload();
  assert.equal(await a.textContent('#lbluser'), 'ann');
  assert.equal(await b.textContent('#lbluser'), 'bob');

  // The session's address alone is useless in another browser: it gets a new session.
  const other = await browser.newContext();
  const c = await other.newPage();
  await c.goto(a.url());
  await c.waitForSelector('#edtuser');
  assert.notEqual(c.url(), a.url());
  await other.close();

  // Navigation by an asynchronous event; the old page's token then only reloads.
  const old = await a.evaluate(() => JSON.parse(document.getElementById('web-page').textContent));
  await Promise.all([a.waitForNavigation(), a.click('#btninfo')]);
  await a.waitForSelector('#lblcustomer');
  const answer = await a.evaluate(async (cfg) => {
    const r = await fetch(cfg.base + 'event', { method: 'POST',
      body: new URLSearchParams({ __token: cfg.token, __target: 'btnsubmit', __event: 'click' }) });
    const none = await fetch(cfg.base + 'event', { method: 'POST',
      body: new URLSearchParams({ __target: 'btnback', __event: 'click' }) });
    return { actions: (await r.json()).actions, missing: none.status };
  }, old);
  assert.deepEqual(answer.actions, [{ op: 'navigate', url: old.base }]);
  assert.equal(answer.missing, 400);
  await a.reload();
  assert.equal(await a.locator('#lblcustomer').count(), 1);  // nothing happened

  // Logging out sends every later page to the login page.
  await a.click('#btnback');
  await a.waitForSelector('#btnlogout');
  await Promise.all([a.waitForNavigation(), a.click('#btnlogout')]);
  await a.waitForSelector('#edtuser');
  await ctx.close();
});

test('an idle session expires; an ended session starts anew', async () => {
  const ctx = await browser.newContext();
  const page = await ctx.newPage();
  await login(page, 'ann', shortBase);
  const first = page.url();
  await page.waitForTimeout(4500);
  await Promise.all([page.waitForNavigation(), page.click('#btnsubmit')]);
  await page.waitForSelector('#edtuser');
  assert.notEqual(page.url(), first);

  await login(page, 'bob', base);
  const url = page.url();
  await Promise.all([page.waitForNavigation(), page.click('#btnexit')]);
  await page.waitForSelector('#edtuser');  // redirected, and a new visit begins
  assert.notEqual(page.url(), url);
  await page.goto(url);
  await page.waitForSelector('#edtuser');
  assert.notEqual(page.url(), url);
  await ctx.close();
});
