// The list pages in a browser: from the main menu through a search to a touched entry, for each
// of the four lists, the filter box, and the phone width.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

const src = process.env.CRM_SOURCE_DIR;
const bin = process.env.CRM_BINARY_DIR;
const state = process.env.CRM_STATE_DIR || path.join(src, '.state');
const require = createRequire(path.join(src, 'web', 'package.json'));
const { chromium } = require('playwright-core');

let browser, server, base, home, pw;

function fbEnv() {
  const env = {};
  for (const line of execFileSync(path.join(src, 'scripts/firebird.sh'), ['env'], { encoding: 'utf8' }).split('\n')) {
    const m = line.match(/^(\w+)=(.*)$/);
    if (m) env[m[1]] = m[2];
  }
  return env;
}

function sysdba(db, sql) {
  const fb = fbEnv();
  execFileSync('isql-fb', ['-q', '-bail', `${fb.CRM_FB_HOST}/${fb.CRM_FB_PORT}:${db}`], {
    input: sql + '\nCOMMIT;\n',
    env: { ...process.env, ISC_USER: 'SYSDBA', ISC_PASSWORD: fs.readFileSync(fb.CRM_FB_PASSWORD_FILE, 'utf8').trim() },
  });
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

before(async () => {
  const dbdir = path.join(state, 'firebird', 'db');
  const crm = path.join(dbdir, 'e2e_lists.fdb');
  execFileSync(path.join(src, 'db/crm/create.sh'), ['--demo', crm], { stdio: 'pipe' });
  home = fs.mkdtempSync(path.join(state, 'e2e-lists-'));
  const accounting = path.join(home, 'accounting.db');
  execFileSync(path.join(src, 'db/accounting/create.sh'), ['--customers', '50', accounting], { stdio: 'pipe' });
  const dsn = `DRIVER={SQLite3};Database=${accounting};LoadExt=${bin}/db/accounting/libaccountingfunctions.so;` +
    'Timeout=10000;NoTXN=0;StepAPI=0;BigInt=1';
  sysdba(crm, `UPDATE SYSPARAM SET REPORTDSN = '${dsn.replace(/'/g, "''")}';`);
  pw = Object.fromEntries(fs.readFileSync(path.join(state, 'demo-users.txt'), 'utf8').trim().split('\n')
    .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));

  fs.symlinkSync(path.join(src, 'Templates'), path.join(home, 'Templates'));
  fs.symlinkSync(path.join(src, 'wwwroot'), path.join(home, 'wwwroot'));
  const fb = fbEnv();
  const port = await freePort();
  fs.writeFileSync(path.join(home, 'tolvane.ini'),
    `[Tolvane_settings]\nServer_Address=${fb.CRM_FB_HOST}/${fb.CRM_FB_PORT}\nFirebird_Database=${crm}\n` +
    `Web_PortNo=${port}\nBranding=Lists & <Test>\n`);
  server = spawn(process.env.TOLVANE_SERVER, [], { env: { ...process.env, TOLVANE_HOME: home }, stdio: ['ignore', 'pipe', 'inherit'] });
  base = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => { out += d; const m = out.match(/serving (http:\/\/[\d.]+:\d+)\//); if (m) resolve(m[1]); });
    server.on('exit', (code) => reject(new Error(`server ended with ${code}`)));
    setTimeout(() => reject(new Error('server did not start')), 15000);
  });
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.kill('SIGTERM');
  if (home) fs.rmSync(home, { recursive: true, force: true });
});

async function loggedIn(viewport) {
  const page = await (await browser.newContext({ viewport })).newPage();
  await page.goto(base + '/');
  await page.fill('#edtuser', 'admin');
  await page.fill('#edtpassword', pw.admin);
  await page.click('#btnlogin');
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  return page;
}

const lists = [
  { button: '#btncustomers', title: 'Customers', edit: '#edtcustomer', text: 'Bright', heading: 'Bright Star Trading', divider: 'Located customers' },
  { button: '#btnsupplier', title: 'CRM Suppliers', edit: '#edtsupplier', text: 'Bolt', heading: 'Bolt & Nut Wholesale...', divider: 'Located suppliers' },
  { button: '#btnprospects', title: 'Prospects', edit: '#edtprospect', text: 'Northern', heading: 'Northern Lights Café...', divider: 'Located prospects' },
  { button: '#btninventory', title: 'CRM Inventory', edit: '#edtinventory', text: 'Toner', heading: null, divider: 'Located Inventory' },
];

test('each list from the main menu: a search, the count, a touched entry, and home again', async () => {
  const page = await loggedIn({ width: 1024, height: 768 });
  for (const l of lists) {
    await page.click(l.button);
    await page.waitForFunction((t) => document.title === t, l.title);
    await page.fill(l.edit, l.text);
    await page.click('#btnsearch');
    const entry = page.locator('ul[data-role=listview] > li > a').first();
    await entry.waitFor();
    const divider = await page.locator('li[data-role=list-divider]').innerText();
    assert.match(divider, new RegExp(l.divider));
    const shown = await page.locator('ul[data-role=listview] > li > a').count();
    assert.equal(Number(await page.locator('.ui-li-count').innerText()), shown, l.title);
    if (l.heading) assert.equal((await entry.locator('h2').innerText()).trim(), l.heading.endsWith('...') ? l.heading : l.heading.slice(0, 20).trim() + '...');
    // The information pages come later: the touch shows the menu's notice and the list stays.
    await entry.click();
    await page.getByText('This part of the system is not available yet.').first().waitFor();
    assert.equal(await page.title(), l.title);
    await page.click('#btnhome');
    await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  }
  await page.context().close();
});

test('the filter box hides entries, and a search that finds nothing shows a count of 0', async () => {
  const page = await loggedIn({ width: 1024, height: 768 });
  await page.click('#btncustomers');
  await page.waitForFunction(() => document.title === 'Customers');
  await page.fill('#edtcustomer', 'e');
  await page.click('#btnsearch');
  await page.locator('ul[data-role=listview] > li > a').first().waitFor();
  const all = await page.locator('ul[data-role=listview] > li > a:visible').count();
  assert.ok(all > 2);
  await page.fill('.web-listview-filter', 'Aberdeen');
  assert.equal(await page.locator('ul[data-role=listview] > li > a:visible').count(), 1);
  await page.fill('#edtcustomer', 'no such customer 100%');
  await page.click('#btnsearch');
  await page.waitForFunction(() => document.querySelector('.ui-li-count')?.textContent === '0');
  await page.context().close();
});

test('a list page reads at phone width without horizontal scrolling', async () => {
  const page = await loggedIn({ width: 375, height: 740 });
  for (const l of lists) {
    await page.click(l.button);
    await page.waitForFunction((t) => document.title === t, l.title);
    await page.fill(l.edit, 'e');
    await page.click('#btnsearch');
    await page.locator('ul[data-role=listview] > li > a').first().waitFor();
    const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(widths[0] <= widths[1], `${l.title}: content ${widths[0]} px wide at ${widths[1]} px`);
    await page.click('#btnhome');
    await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  }
  await page.context().close();
});
