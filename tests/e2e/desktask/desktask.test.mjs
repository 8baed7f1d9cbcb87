// The desktop task page in a browser at 1366 px: reached from the desktop home page, fields
// changed, a time stamp, a document uploaded and downloaded, the task e-mailed to the SMTP sink,
// the activity report printed, and Save / Close back home. The page is reached through the
// desktop home page; when either page does not open the test fails.
import { spawn } from 'node:child_process';
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { demoSuite, freePort, logIn, reachPage, src, sysdba, tearDown, until } from '../support/e2e.mjs';

const taskPage = 'QorCRM - Task Maintenance';
const homePage = 'Qor Zorvik CRM - Home';
const subject = 'Quarterly call about paper and toner volumes';
let browser, server, base, home, pw, crm, sink;

before(async () => {
  ({ crm, home, pw, server, base, browser } = await demoSuite('desktask'));
});

after(async () => {
  if (sink) sink.kill('SIGTERM');
  await tearDown({ browser, server, home });
});

async function startSink(folder) {
  const port = await freePort();
  fs.mkdirSync(folder, { recursive: true });
  const proc = spawn('/usr/bin/python3', [path.join(src, 'tests/integration/mail/smtp_sink.py'), '--port', String(port),
    '--folder', folder], { stdio: 'inherit' });
  await until(async () => fs.existsSync(path.join(folder, 'ready')), 'the SMTP sink to start');
  return { proc, port };
}

// Logs in and opens the demo task from the desktop home page; fails when either page does not open.
async function openTask(height = 900) {
  const page = await (await browser.newContext({ viewport: { width: 1366, height }, acceptDownloads: true })).newPage();
  await logIn(page, base, 'admin', pw.admin);
  await page.click('#btngodesktop');
  await reachPage(page, homePage);
  await page.locator('#gridtasks').getByText(subject).click();
  await page.click('#btnTask');
  await reachPage(page, taskPage);
  await page.locator('#btnsave').waitFor();
  return page;
}

// The e-mail dialog keeps its size where the window allows it, else fits the window; either way its
// buttons stand in view without scrolling.
test('the e-mail dialog shows its buttons at 1366 x 768 and in a lower window', async () => {
  for (const height of [768, 600]) {
    const page = await openTask(height);
    await page.click('#btnsaveemail');
    await page.locator('#dlgTaskEmail').waitFor({ state: 'visible' });
    await page.locator('#dlgTaskEmail .web-richedit[data-ready="1"]').waitFor();
    const box = await page.locator('#dlgTaskEmail').evaluate((e) => {
      const r = e.closest('.ui-dialog').getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, width: r.width, height: r.height, scrolls: e.scrollHeight > e.clientHeight };
    });
    if (height === 768) assert.deepEqual([box.width, box.height], [754, 705]);
    assert.ok(box.top >= 0 && box.bottom <= height, `${height}: the dialog within the window ${JSON.stringify(box)}`);
    assert.equal(box.scrolls, false, `${height}: nothing to scroll in the dialog`);
    for (const button of ['#btnsendemail', '#btncancelemail']) {
      const b = await page.locator(button).boundingBox();
      assert.ok(b && b.y >= 0 && b.y + b.height <= box.bottom, `${height}: ${button} in view at ${JSON.stringify(b)}`);
    }
    await page.context().close();
  }
});

// The spin edits say what they refuse as soon as the user leaves them, as every number input does,
// and take a number within their bounds again.
test('completion and remind days refuse a number beyond their bounds on leaving the field', async () => {
  const page = await openTask();
  const cases = [
    ['edtcompletion', 'Enter a whole number from 0 to 100.', ['150', '-5', '1e-320', '12.5'], '40'],
    ['edtreminddays', 'Enter a whole number from 0 to 1000000.', ['1000001', '-5', '1e-320'], '3'],
  ];
  for (const [field, reason, refused, taken] of cases) {
    for (const typed of refused) {
      await page.fill(`[data-v=${field}]`, typed);
      await page.press(`[data-v=${field}]`, 'Tab');
      await page.locator(`[data-error-for=${field}]`, { hasText: reason }).waitFor();
      assert.equal(await page.inputValue(`[data-v=${field}]`), typed, `${field} keeps showing ${typed}`);
    }
    await page.fill(`[data-v=${field}]`, taken);
    await page.press(`[data-v=${field}]`, 'Tab');
    await page.locator(`[data-error-for=${field}]`).waitFor({ state: 'detached' });
  }
  await page.context().close();
});

test('maintain, mail and print a task, then Save / Close', async () => {
  const page = await openTask();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));

  // Fields and the time stamp.
  assert.equal(await page.inputValue('[data-v=edtAccount]'), 'ABE001');
  assert.equal(await page.locator('#lbltype').innerText(), 'Customer');
  await page.fill('[data-v=edtsubject]', 'Desktop: paper and toner');
  await page.selectOption('[data-v=edtpriority]', { label: 'Critical' });
  await page.fill('[data-v=edtNotes]', 'First line\nSecond line');
  await page.click('#btnaddtimestamp');
  await page.waitForFunction(() => document.querySelector('[data-v=edtNotes]').value.includes('Entered by: Alex Admin'));

  // A document uploaded, then downloaded again.
  await page.getByText('Documents', { exact: true }).click();
  const file = path.join(home, 'site plan.txt');
  fs.writeFileSync(file, 'the site plan');
  await page.locator('input[type=file]').first().setInputFiles(file);
  const row = page.locator('#griddocuments .tabulator-row', { hasText: 'site plan.txt' });
  await row.waitFor();
  await row.click();
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#btngetdocument')]);
  assert.equal(download.suggestedFilename(), 'site plan.txt');
  assert.equal(fs.readFileSync(await download.path(), 'utf8'), 'the site plan');

  // Print Activity offers the PDF.
  const [pdf] = await Promise.all([page.waitForEvent('download'), page.click('#btnPrintActivity')]);
  assert.equal(pdf.suggestedFilename(), 'SC0001.pdf');  // the task's reference
  assert.equal(fs.readFileSync(await pdf.path()).subarray(0, 5).toString(), '%PDF-');

  // Save / Email to the sink: the task stays open on the page.
  const mails = path.join(home, 'mails');
  let port;
  ({ proc: sink, port } = await startSink(mails));
  sysdba(crm, `UPDATE SMTPSETTING SET SMTPSERVER = '127.0.0.1', SMPTPORTNO = ${port}, SMTPAUTH = 0, SMTPSSL = 0;`);
  await page.click('#btnsaveemail');
  await page.locator('#dlgTaskEmail').waitFor({ state: 'visible' });
  assert.equal(await page.inputValue('[data-v=edtEmlSubject]'), 'Desktop: paper and toner');
  await page.click('#btnsendemail');
  await page.getByText('Email has been sent').waitFor();
  const received = JSON.parse(fs.readFileSync(path.join(mails, '001.json'), 'utf8'));
  assert.equal(received.mail_from, 'admin@crm-demo.test');
  assert.ok(JSON.stringify(received.parts).includes('text/html'));
  assert.equal(await page.title(), taskPage);

  // Save / Close stores the task and returns home, which shows the change.
  await page.click('#btnsave');
  await page.waitForFunction((t) => document.title === t, homePage);
  await page.locator('#gridtasks').getByText('Desktop: paper and toner').waitFor();
  assert.deepEqual(errors, []);
  await page.context().close();
});
