// The report menu in a browser: reached from the main menu, each report button delivers a PDF
// file as a download, and the text of each file names what it reports.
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
  home = fs.mkdtempSync(path.join(state, 'e2e-reports-'));
  const db = path.join(state, 'firebird', 'db', 'e2e_reports.fdb');
  execFileSync(path.join(src, 'db/crm/create.sh'), ['--demo', db], { stdio: 'pipe' });
  const acc = path.join(home, 'accounting.db');
  execFileSync(path.join(src, 'db/accounting/create.sh'), ['--customers', '50', '--seed', '1', acc], { stdio: 'pipe' });
  const dsn = `DRIVER={SQLite3};Database=${acc};LoadExt=${bin}/db/accounting/libaccountingfunctions.so;` +
    'Timeout=10000;NoTXN=0;StepAPI=0;BigInt=1';
  sysdba(db, `UPDATE SYSPARAM SET REPORTDSN = '${dsn.replaceAll("'", "''")}';`);
  pw = Object.fromEntries(fs.readFileSync(path.join(state, 'demo-users.txt'), 'utf8').trim().split('\n')
    .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));

  fs.symlinkSync(path.join(src, 'Templates'), path.join(home, 'Templates'));
  fs.symlinkSync(path.join(src, 'wwwroot'), path.join(home, 'wwwroot'));
  fs.writeFileSync(path.join(home, 'CRMUsersalesrep.dat'), 'admin=S01\n');
  const fb = fbEnv();
  const port = await freePort();
  fs.writeFileSync(path.join(home, 'tolvane.ini'),
    `[Tolvane_settings]\nServer_Address=${fb.CRM_FB_HOST}/${fb.CRM_FB_PORT}\nFirebird_Database=${db}\nWeb_PortNo=${port}\n`);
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

test('each report button of the report menu delivers its PDF', async () => {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await page.goto(base + '/');
  await page.fill('#edtuser', 'admin');
  await page.fill('#edtpassword', pw.admin);
  await page.click('#btnlogin');
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  await page.click('#btnreports');
  await page.waitForFunction(() => document.title === 'CRM Reports');
  assert.match(await page.innerText('body'), /Sales representative code: S01/);

  const reports = [
    ['#btncalllist', /^calllist_\d{14}\.pdf$/, 'Call List'],
    ['#btnCustomerOrder', /^ordreg_\d{14}\.pdf$/, 'Customer Order Regularity by Category'],
    ['#btnSalesCodeOrder', /^ordreg_\d{14}\.pdf$/, 'Customer Order Regularity by Sales Code'],
    ['#btnaccbudget', /^budget_S01\d{14}\.pdf$/, 'Accumulated Budget'],
  ];
  for (const [button, name, heading] of reports) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
    assert.match(download.suggestedFilename(), name);
    const file = path.join(home, download.suggestedFilename());
    await download.saveAs(file);
    assert.equal(fs.readFileSync(file).subarray(0, 5).toString(), '%PDF-');
    const text = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' });
    assert.ok(text.includes(heading), `${button}: ${text.slice(0, 300)}`);
  }

  // Layouts are the server's own: never handed out as files.
  const layout = await page.request.get(base + '/files/reports/calllist.fr3');
  assert.equal(layout.status(), 404);

  await page.click('#btnhome');
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  await context.close();
});
