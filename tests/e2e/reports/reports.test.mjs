// The report menu in a browser: reached from the main menu, each report button delivers a PDF
// file as a download, and the text of each file names what it reports.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { demoAccounting, demoDatabase, demoPasswords, installation, launchBrowser, logIn, startCrmServer, tearDown } from '../support/e2e.mjs';

let browser, server, base, home, pw;

before(async () => {
  const db = demoDatabase('e2e_reports.fdb');
  home = await installation('e2e-reports-', db);
  demoAccounting(home, db, ['--customers', '50', '--seed', '1']);
  pw = demoPasswords();
  fs.writeFileSync(path.join(home, 'CRMUsersalesrep.dat'), 'admin=S01\n');
  ({ proc: server, base } = await startCrmServer(home));
  browser = await launchBrowser();
});

after(() => tearDown({ browser, server, home }));

test('each report button of the report menu delivers its PDF', async () => {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  await logIn(page, base, 'admin', pw.admin);
  await page.click('#btnreports');
  await page.waitForFunction(() => document.title === 'CRM Reports');
  assert.match(await page.innerText('body'), /Sales representative code: S01/);

  const reports = [
    ['#btncalllist', /^calllist_\d{14}(_\d+)?\.pdf$/, 'Call List'],
    ['#btnCustomerOrder', /^ordreg_\d{14}(_\d+)?\.pdf$/, 'Customer Order Regularity by Category'],
    ['#btnSalesCodeOrder', /^ordreg_\d{14}(_\d+)?\.pdf$/, 'Customer Order Regularity by Sales Code'],
    ['#btnaccbudget', /^budget_S01\d{14}(_\d+)?\.pdf$/, 'Accumulated Budget'],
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
