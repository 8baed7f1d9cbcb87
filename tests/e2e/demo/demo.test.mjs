// The demo exactly as scripts/run-demo.sh starts it (its settings file, its SYSPARAM rows naming
// the data source CRMDemoAccounting, its ODBC file), on a state folder and ports of its own: each
// demo login opens every page of the main menu, searches each list and opens an entry, and no
// page answers an error, fails a request or logs an error. CRM_DEMO_LOGIN names the one login to
// walk (all three without it); CRM_DEMO_STATE_DIR the state folder (a new one under the state
// folder without it), which a run that was ended before its own end leaves behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { freePort, launchBrowser, portTaken, src, state } from '../support/e2e.mjs';

const failedText = 'The request could not be completed';
let browser, server, base, env, stateDir;
const serverLog = [];

const logins = process.env.CRM_DEMO_LOGIN ? [process.env.CRM_DEMO_LOGIN] : ['admin', 'sales1', 'service1'];

before(async () => {
  if (process.env.CRM_DEMO_STATE_DIR) {
    stateDir = process.env.CRM_DEMO_STATE_DIR;
    // What a run ended at its ceiling left: its Firebird server stopped, its folder removed.
    if (fs.existsSync(stateDir)) {
      execFileSync(path.join(src, 'scripts/firebird.sh'), ['stop'], { env: { ...process.env, CRM_STATE_DIR: stateDir }, stdio: 'ignore' });
      fs.rmSync(stateDir, { recursive: true, force: true });
    }
    fs.mkdirSync(stateDir, { recursive: true });
  } else {
    fs.mkdirSync(state, { recursive: true });
    stateDir = fs.mkdtempSync(path.join(state, 'e2e-demo-'));
  }
  env = { ...process.env, CRM_STATE_DIR: stateDir, CRM_FB_PORT: String(await freePort()), CRM_WEB_PORT: String(await freePort()) };
  // The web port may be taken by another process before the demo binds it: then again on another.
  for (let attempt = 1; !base; ++attempt) {
    try {
      base = await startDemo();
    } catch (e) {
      if (attempt === 5 || !portTaken(e)) throw e;
      env.CRM_WEB_PORT = String(await freePort());
      serverLog.length = 0;
    }
  }
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  // A demo that ended already (it could not start) is not waited for: its exit came before, and
  // waiting would end the suite here, leaving its Firebird server running.
  if (server && server.exitCode === null && server.signalCode === null) {
    const ended = new Promise((resolve) => server.once('exit', resolve));
    server.kill('SIGTERM');
    await ended;
  }
  if (stateDir) {
    execFileSync(path.join(src, 'scripts/firebird.sh'), ['stop'], { env, stdio: 'ignore' });
    fs.rmSync(stateDir, { recursive: true, force: true });
  }
});

// scripts/run-demo.sh with the suite's state folder and ports; resolves to the address it serves.
async function startDemo() {
  server = spawn(path.join(src, 'scripts/run-demo.sh'), [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  server.stderr.on('data', (d) => serverLog.push(...String(d).split('\n')));
  let timer;
  return new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/serving (http:\/\/[\d.]+:\d+)\//);
      if (m) resolve(m[1]);
    });
    server.on('exit', (code) => reject(new Error(`run-demo.sh ended with ${code}:\n${out}\n${serverLog.join('\n')}`)));
    timer = setTimeout(() => reject(new Error(`run-demo.sh did not serve within 240 s:\n${out}`)), 240000);
  }).finally(() => clearTimeout(timer));   // a pending timer would keep the suite running to its end
}

function demoLogins() {
  return Object.fromEntries(fs.readFileSync(path.join(stateDir, 'demo-users.txt'), 'utf8').trim().split('\n')
    .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
}

// A page that records what went wrong: script errors, answers of 500 and above, error texts.
async function watchedPage() {
  const page = await (await browser.newContext({ viewport: { width: 375, height: 740 } })).newPage();
  page.faults = [];
  page.on('pageerror', (e) => page.faults.push(`script error: ${e.message}`));
  page.on('response', (r) => { if (r.status() >= 500) page.faults.push(`${r.status()} ${r.url()}`); });
  return page;
}

async function expectTitle(page, title) {
  await page.waitForFunction((t) => document.title === t, title);
  const text = await page.locator('body').innerText();
  if (text.includes(failedText)) page.faults.push(`"${title}" answered: ${failedText}`);
}

async function home(page) {
  await page.click('#btnhome');
  await expectTitle(page, 'Tolvane Main Menu');
}

const entries = (page) => page.locator('ul[data-role=listview] > li > a');

// The four lists: a search that finds entries for every demo login, and the entry's page.
const lists = [
  { button: '#btncustomers', title: 'Customers', edit: '#edtcustomer', opens: 'Customer Contact' },
  { button: '#btnsupplier', title: 'CRM Suppliers', edit: '#edtsupplier', opens: 'Supplier Info' },
  { button: '#btnprospects', title: 'Prospects', edit: '#edtprospect', opens: 'Prospect Info' },
  { button: '#btninventory', title: 'CRM Inventory', edit: '#edtinventory', opens: 'CRM Inventory Info' },
];

async function walkMainMenu(page) {
  for (const l of lists) {
    await page.click(l.button);
    await expectTitle(page, l.title);
    await page.fill(l.edit, 'a');
    await page.click('#btnsearch');
    await page.waitForFunction(() => document.querySelector('.ui-li-count') || document.body.innerText.includes('could not be completed'));
    await expectTitle(page, l.title);
    const found = await entries(page).count();
    assert.ok(found > 0, `${l.title}: the search for "a" found nothing (${page.faults.join('; ')})`);
    await entries(page).first().click();
    await expectTitle(page, l.opens);
    await home(page);
  }

  await page.click('#btntasks');
  await expectTitle(page, 'CRM Tasks');
  if (await entries(page).count()) {
    await entries(page).first().click();
    await page.waitForSelector('#tasksubject');
    await expectTitle(page, 'CRM Tasks');
  }
  await home(page);

  await page.click('#btnsalesops');
  await expectTitle(page, 'CRM Sales Opp');
  if (await entries(page).count()) {
    await entries(page).first().click();
    await expectTitle(page, 'Sales Opportunity');
  }
  await home(page);

  await page.click('#btnreports');
  await expectTitle(page, 'CRM Reports');
  await home(page);

  await page.click('#btncampaign');
  await expectTitle(page, 'Campaign Activities');
  await home(page);
}

// A watched page of the demo login `user`, on the main menu.
async function loggedIn(user) {
  const page = await watchedPage();
  await page.goto(base + '/');
  await page.fill('#edtuser', user);
  await page.fill('#edtpassword', demoLogins()[user]);
  await page.click('#btnlogin');
  await expectTitle(page, 'Tolvane Main Menu');
  return page;
}

for (const user of logins) {
  test(`${user} opens every page of the main menu with its accounting data`, async () => {
    const page = await loggedIn(user);
    await walkMainMenu(page);
    await page.context().close();
    assert.deepEqual(page.faults, []);
  });
}

// The demo's sales representative list gives each login the code of its customers' budgets: the
// budget report of a customer of the login's salesman is a PDF, not "No budgets found".
for (const [user, customer] of [['admin', 'Aberdeen'], ['sales1', "O'Brien"]].filter(([u]) => logins.includes(u))) {
  test(`${user} prints the budget report of a customer of its sales code`, async () => {
    const page = await loggedIn(user);
    await page.click('#btncustomers');
    await expectTitle(page, 'Customers');
    await page.fill('#edtcustomer', customer);
    await page.click('#btnsearch');
    await entries(page).first().click();
    await expectTitle(page, 'Customer Contact');
    await page.click('#btncustomerbudget');
    await expectTitle(page, 'Customer Budget Report');
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#btnreport')]);
    assert.match(download.suggestedFilename(), /^customerbudget_\d{14}\.pdf$/);
    await page.context().close();
    assert.deepEqual(page.faults, []);
  });
}

test('the server logged no error while the demo was used', () => {
  const errors = serverLog.filter((l) => /\[(Error|Critical|Fatal)\]/.test(l));
  assert.deepEqual(errors, []);
});
