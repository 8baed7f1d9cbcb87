// What the browser suites share: headless Chromium, the web layer's test server, and the CRM
// server on a demo installation of its own (Firebird database, settings, demo logins).
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

export const src = process.env.CRM_SOURCE_DIR;
export const state = process.env.CRM_STATE_DIR || path.join(src, '.state');
const require = createRequire(path.join(src, 'web', 'package.json'));
const { chromium } = require('playwright-core');

// How long one step (a click, a wait for a page or an answer) may take before it fails: twice
// playwright's own 30 s, so a machine busy with other work slows a suite down without failing it.
// A step that waits on something that never comes still fails well inside the suite's ceiling.
export const stepTimeout = 60000;

// Waits until `check` (an async function) gives a true value and resolves to that value: for what
// the browser keeps beside the page (its cookies, the dialogs it answered). Fails after a step's
// time, saying what it waited for (`what`: a text, or a function giving it at that time).
export async function until(check, what) {
  const end = Date.now() + stepTimeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`waited ${stepTimeout / 1000} s in vain for ${typeof what === 'function' ? what() : what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Clicks a row of a grid (`row`, a locator of it) until the grid shows a row selected: a click that
// lands while the grid draws its rows again (a tab just shown fits its grid to the panel) can be lost
// with the row element it landed on. It clicks again only while no row shows selected (selecting is
// done in the click's own handler), so a slow click is not undone by the next.
export async function selectRow(page, grid, row) {
  const selected = page.locator(`#${grid} .tabulator-row.tabulator-selected`);
  let clicked = 0;
  await until(async () => {
    if (await selected.count() > 0) return true;
    if (Date.now() - clicked > 3000) {
      await row.click();
      clicked = Date.now();
    }
    return false;
  }, `a row of #${grid} shown selected`);
}

export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run'],
  });
  // browser.newPage opens its page through newContext too.
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...args) => {
    const context = await newContext(...args);
    context.setDefaultTimeout(stepTimeout);
    return context;
  };
  return browser;
}

// Starts a process and resolves to the address its standard output announces (pattern's group 1).
// Its standard error goes on to ours; when it ends first, the error says its last lines.
function startAnnounced(bin, args, options, pattern, toUrl, what, waitMs) {
  return new Promise((resolve, reject) => {
    const proc = spawn(bin, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '', err = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(pattern);
      if (m) resolve({ proc, base: toUrl(m[1]) });
    });
    proc.stderr.on('data', (d) => {
      process.stderr.write(d);
      err = (err + d).slice(-2000);
    });
    proc.on('exit', (code) => reject(new Error(`${what} ended with ${code}: ${err}`)));
    // Unreferenced: once the suite's tests are done, the timer does not keep it waiting.
    setTimeout(() => reject(new Error(`${what} did not start`)), waitMs).unref();
  });
}

// The web layer's test server (tests/e2e/web), on a free port: { proc, base }.
export function startWebTestServer(extra = []) {
  return startAnnounced(process.env.WEB_TEST_SERVER,
    ['--port', '0', '--wwwroot', path.join(src, 'wwwroot'), '--templates', path.join(src, 'tests/e2e/web/templates'),
      ...extra], {}, /LISTENING (\d+)/, (port) => `http://127.0.0.1:${port}`, 'test server', 10000);
}

// A port another process took between freePort() and the bind: on a busy machine the outgoing
// connections of other programs draw their ports from the same range.
export const portTaken = (error) => /port \d+ is in use/.test(error.message);

// The CRM server of an installation folder (TOLVANE_HOME): { proc, base }. When its port was
// taken meanwhile, the installation gets another free port and the server starts again.
export async function startCrmServer(home) {
  for (let attempt = 1; ; ++attempt) {
    try {
      return await startAnnounced(process.env.TOLVANE_SERVER, [], { env: { ...process.env, TOLVANE_HOME: home } },
        /serving (http:\/\/[\d.]+:\d+)\//, (url) => url, 'server', 15000);
    } catch (e) {
      if (attempt === 5 || !portTaken(e)) throw e;
      const ini = path.join(home, 'tolvane.ini');
      fs.writeFileSync(ini, fs.readFileSync(ini, 'utf8').replace(/^Web_PortNo=\d+$/m, `Web_PortNo=${await freePort()}`));
    }
  }
}

// The private Firebird server's settings (scripts/firebird.sh env).
export function fbEnv() {
  const env = {};
  for (const line of execFileSync(path.join(src, 'scripts/firebird.sh'), ['env'], { encoding: 'utf8' }).split('\n')) {
    const m = line.match(/^(\w+)=(.*)$/);
    if (m) env[m[1]] = m[2];
  }
  return env;
}

// Runs statements on a database as SYSDBA, then commits.
export function sysdba(db, sql) {
  const fb = fbEnv();
  execFileSync('isql-fb', ['-q', '-bail', `${fb.CRM_FB_HOST}/${fb.CRM_FB_PORT}:${db}`], {
    input: sql + '\nCOMMIT;\n',
    env: { ...process.env, ISC_USER: 'SYSDBA', ISC_PASSWORD: fs.readFileSync(fb.CRM_FB_PASSWORD_FILE, 'utf8').trim() },
  });
}

// One row of a database read back as SYSDBA: columns maps a name to an SQL expression over
// `from` (a FROM clause with its WHERE); each value comes back as text, dates as yyyy-mm-dd, an
// SQL NULL as null. The expressions are joined into one column so that isql prints one line per
// row, whatever the values hold.
export function crmRow(db, columns, from) {
  const fb = fbEnv();
  const sep = '<~|~>';
  const select = Object.values(columns).map((e) => `COALESCE('=' || CAST(${e} AS VARCHAR(200)), '#')`)
    .join(` || '${sep}' || `);
  const out = execFileSync('isql-fb', ['-q', '-ch', 'UTF8', `${fb.CRM_FB_HOST}/${fb.CRM_FB_PORT}:${db}`], {
    input: `SET HEADING OFF;\nSELECT '<row>' || ${select} || '</row>' FROM ${from};\n`,
    encoding: 'utf8',
    env: { ...process.env, ISC_USER: 'SYSDBA', ISC_PASSWORD: fs.readFileSync(fb.CRM_FB_PASSWORD_FILE, 'utf8').trim() },
  });
  const rows = [...out.matchAll(/<row>([\s\S]*?)<\/row>/g)];
  if (rows.length !== 1) throw new Error(`${rows.length} rows from ${from}: ${out}`);
  const values = rows[0][1].split(sep).map((v) => (v === '#' ? null : v.slice(1)));
  return Object.fromEntries(Object.keys(columns).map((name, i) => [name, values[i]]));
}

// The rows of a statement on an SQLite database (the accounting stand-in), read beside the server.
export function sqliteRows(file, sql) {
  const script = 'import sqlite3, sys, json\nc = sqlite3.connect(sys.argv[1])\nprint(json.dumps(c.execute(sys.argv[2]).fetchall()))';
  return JSON.parse(execFileSync('python3', ['-c', script, file, sql], { encoding: 'utf8' }));
}

// A port no socket of the machine uses now. Asked of every address, as the CRM server binds it: a
// port free on 127.0.0.1 alone may be the local port of a connection on another address, and the
// server's bind then fails (on this busy machine, one start in three or so).
export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '0.0.0.0', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

// A fresh demo CRM database under the state folder.
export function demoDatabase(name) {
  const db = path.join(state, 'firebird', 'db', name);
  execFileSync(path.join(src, 'db/crm/create.sh'), ['--demo', db], { stdio: 'pipe' });
  return db;
}

// The demo logins: user name -> password.
export function demoPasswords() {
  return Object.fromEntries(fs.readFileSync(path.join(state, 'demo-users.txt'), 'utf8').trim().split('\n')
    .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
}

// An installation folder: the checkout's templates and files, and tolvane.ini for database db
// on a free port with the extra settings lines given.
export async function installation(prefix, db, extraSettings = '') {
  const home = fs.mkdtempSync(path.join(state, prefix));
  fs.symlinkSync(path.join(src, 'Templates'), path.join(home, 'Templates'));
  fs.symlinkSync(path.join(src, 'wwwroot'), path.join(home, 'wwwroot'));
  const fb = fbEnv();
  const port = await freePort();
  fs.writeFileSync(path.join(home, 'tolvane.ini'),
    `[Tolvane_settings]\nServer_Address=${fb.CRM_FB_HOST}/${fb.CRM_FB_PORT}\nFirebird_Database=${db}\n` +
    `Web_PortNo=${port}\n${extraSettings}`);
  return home;
}

// A demo accounting database in folder home (create.sh's arguments, e.g. ['--customers', '50']),
// made the accounting data source of CRM database crmDb.
export function demoAccounting(home, crmDb, args) {
  const acc = path.join(home, 'accounting.db');
  execFileSync(path.join(src, 'db/accounting/create.sh'), [...args, acc], { stdio: 'pipe' });
  const dsn = `DRIVER={SQLite3};Database=${acc};LoadExt=${process.env.CRM_BINARY_DIR}/db/accounting/libaccountingfunctions.so;` +
    'Timeout=10000;NoTXN=0;StepAPI=0;BigInt=1';
  sysdba(crmDb, `UPDATE SYSPARAM SET REPORTDSN = '${dsn.replaceAll("'", "''")}';`);
  return acc;
}

// The accounting company folder of CRM database crmDb (where uploaded documents go): folder
// "company" of the installation home, created and named in SYSPARAM. Returns its path.
export function demoCompanyFolder(home, crmDb) {
  const folder = path.join(home, 'company');
  fs.mkdirSync(folder, { recursive: true });
  sysdba(crmDb, `UPDATE SYSPARAM SET PASTELCOMPANY = '${folder.replaceAll("'", "''")}';`);
  return folder;
}

// A suite's own demo installation: the CRM database e2e_<name>.fdb, the demo accounting data of 50
// customers, the company folder, the server started on it and a browser; `settings` are extra
// lines of tolvane.ini. Gives { crm, home, pw, server, base, browser }; what was started before a
// step failed is stopped again.
export async function demoSuite(name, settings = '') {
  const suite = {};
  try {
    suite.crm = demoDatabase(`e2e_${name}.fdb`);
    suite.home = await installation(`e2e-${name}-`, suite.crm, settings);
    demoAccounting(suite.home, suite.crm, ['--customers', '50']);
    demoCompanyFolder(suite.home, suite.crm);
    suite.pw = demoPasswords();
    ({ proc: suite.server, base: suite.base } = await startCrmServer(suite.home));
    suite.browser = await launchBrowser();
    return suite;
  } catch (e) {
    await tearDown(suite);
    throw e;
  }
}

// The end of a suite: the browser closed, the CRM server stopped, the installation removed.
export async function tearDown({ browser, server, home }) {
  if (browser) await browser.close();
  if (server) server.kill('SIGTERM');
  if (home) fs.rmSync(home, { recursive: true, force: true });
}

// Logs `page` in as `user` from the login page and waits for the main menu.
export async function logIn(page, base, user, password) {
  await page.goto(base + '/');
  await page.fill('#edtuser', user);
  await page.fill('#edtpassword', password);
  await page.click('#btnlogin');
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
}

// A new browser context logged in as `user`, on the main menu.
export async function loggedInPage(browser, base, user, password, contextOptions = {}) {
  const page = await (await browser.newContext(contextOptions)).newPage();
  await logIn(page, base, user, password);
  return page;
}

// A date as the pages write it: `format` is a date picker's data-format, the server's short date
// in jQuery UI's notation ("dd/mm/yy" with a four-digit year, "mm/dd/y" with two digits).
export function formatPickerDate(format, y, m, d) {
  const two = (n) => String(n).padStart(2, '0');
  return format.replace(/yy|y|mm|dd/g, (t) => (t === 'yy' ? String(y) : t === 'y' ? two(y % 100) : t === 'mm' ? two(m) : two(d)));
}

// The date as the date picker `selector` of the page shows and reads it.
export async function pickerDate(page, selector, y, m, d) {
  return formatPickerDate(await page.getAttribute(selector, 'data-format'), y, m, d);
}

// Waits until the page titled `title` stands in the browser, and fails at once, with the text
// shown, when the page answers with a notice or a message instead (a page that is missing or
// refused): a suite never passes without the page it tests.
export async function reachPage(page, title) {
  await page.waitForFunction((t) => document.title === t ||
    !!document.querySelector('.web-notify, .web-message-text'), title);
  if (await page.title() === title) return;
  const shown = await page.$$eval('.web-notify, .web-message-text', (e) => e.map((x) => x.textContent).join(' | '));
  assert.fail(`"${title}" did not open; the page "${await page.title()}" shows: ${shown}`);
}
