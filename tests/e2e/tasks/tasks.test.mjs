// The classic task pages in a browser: from the main menu to the task list, a task edited and
// saved, a document uploaded and downloaded again, and a task e-mailed to the SMTP sink; at phone
// width.
import { spawn } from 'node:child_process';
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { demoSuite, freePort, logIn, pickerDate, src, sysdba, tearDown, until } from '../support/e2e.mjs';

let browser, server, base, home, pw, crm, sink;

before(async () => {
  ({ crm, home, pw, server, base, browser } = await demoSuite('tasks', 'Branding=Tasks & <Test>\n'));
});

after(async () => {
  if (sink) sink.kill('SIGTERM');
  await tearDown({ browser, server, home });
});

// The SMTP sink of the mail tests on a free port, writing what it receives into folder.
async function startSink(folder) {
  const port = await freePort();
  fs.mkdirSync(folder, { recursive: true });
  const proc = spawn('/usr/bin/python3', [path.join(src, 'tests/integration/mail/smtp_sink.py'), '--port', String(port),
    '--folder', folder], { stdio: 'inherit' });
  await until(async () => fs.existsSync(path.join(folder, 'ready')), 'the SMTP sink to start');
  return { proc, port };
}

async function loggedIn(user) {
  const page = await (await browser.newContext({ viewport: { width: 375, height: 740 }, acceptDownloads: true })).newPage();
  await logIn(page, base, user, pw[user]);
  return page;
}

async function noHorizontalScrolling(page, what) {
  const [content, screen] = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(content <= screen, `${what}: content ${content} px wide at ${screen} px`);
}

const entries = (page) => page.locator('ul[data-role=listview] > li > a');

test('task list: own and all open tasks, month dividers, no private task of another user', async () => {
  const page = await loggedIn('admin');
  await page.click('#btntasks');
  await page.waitForFunction(() => document.title === 'CRM Tasks');
  await entries(page).first().waitFor();
  const own = await entries(page).count();
  assert.equal(Number(await page.locator('.ui-li-count').innerText()), own);
  assert.ok(await page.getByText('Private: lunch with <Jack> & f...').count() === 1, 'the own private task is listed');
  await noHorizontalScrolling(page, 'task list');

  await page.selectOption('#cbtasktype', { label: 'All Open Tasks' });
  await page.waitForFunction((n) => document.querySelectorAll('ul[data-role=listview] > li > a').length > n, own);
  const all = await entries(page).count();
  assert.equal(Number(await page.locator('.ui-li-count').innerText()), all);
  assert.equal(await page.getByText("Private call to O'Brien's", { exact: false }).count(), 0);
  const months = await page.locator('li[data-role=list-divider]').allInnerTexts();
  const monthDividers = months.filter((m) => /^\d{4}\/\d{2}$/.test(m.trim()));
  assert.ok(monthDividers.length >= 2, months.join('|'));
  assert.deepEqual([...monthDividers].sort(), monthDividers);
  assert.equal(new Set(monthDividers).size, monthDividers.length);
  await page.context().close();
});

test('edit a task, save, and the list shows the change', async () => {
  const page = await loggedIn('admin');
  await page.click('#btntasks');
  await page.waitForFunction(() => document.title === 'CRM Tasks');
  await page.locator('h2', { hasText: 'Quarterly call about paper' }).click();
  await page.waitForFunction(() => document.title === 'CRM Tasks' && !!document.querySelector('#tasksubject'));
  assert.equal(await page.inputValue('#tasksubject'), 'Quarterly call about paper and toner volumes');
  await noHorizontalScrolling(page, 'task edit');
  // Entering an emptied entry date proposes today.
  await page.$eval('#taskEntryDate', (el) => { el.value = ''; });
  await page.focus('#taskEntryDate');
  const today = new Date();
  const shown = await pickerDate(page, '#taskEntryDate', today.getFullYear(), today.getMonth() + 1, today.getDate());
  await page.waitForFunction((d) => document.querySelector('#taskEntryDate').value === d, shown);
  await page.fill('#tasksubject', 'Quarterly call, edited in the browser');
  await page.click('#btnsave');
  await page.waitForFunction(() => !document.querySelector('#tasksubject') && !!document.querySelector('#cbtasktype'));
  await page.getByText('Quarterly call, edited in the...').waitFor();
  await page.context().close();
});

// The documents page of the demo task "Follow up the chair quotation", reached from the task list.
async function documentsPage() {
  const page = await loggedIn('admin');
  await page.click('#btntasks');
  await page.waitForFunction(() => document.title === 'CRM Tasks');
  await page.locator('h2', { hasText: 'Follow up the chair quotation' }).click();
  await page.waitForSelector('#btndocuments');
  await page.click('#btndocuments');
  await page.waitForFunction(() => document.title === 'Task Documents');
  return page;
}

test('upload a document on the documents page and download it again', async () => {
  const page = await documentsPage();
  assert.equal(await page.locator('.ui-li-count').innerText(), '0');
  await page.fill('#edtsubject', 'Signed <quote> & terms');
  await page.setInputFiles('input[data-upload=FileDocument]',
    { name: 'quote "final".txt', mimeType: 'text/plain', buffer: Buffer.from('signed quote') });
  await page.getByText('Document has been uploaded and saved').waitFor();
  await page.waitForFunction(() => document.querySelector('.ui-li-count')?.textContent === '1');
  assert.equal((await entries(page).first().locator('h2').innerText()).trim(), 'Signed <quote> & terms...');
  assert.equal(await page.inputValue('#edtsubject'), '');
  await noHorizontalScrolling(page, 'task documents');

  const [download] = await Promise.all([page.waitForEvent('download'), entries(page).first().click()]);
  assert.match(download.suggestedFilename(), /final/);
  let body = '';
  for await (const chunk of await download.createReadStream()) body += chunk;
  assert.equal(body, 'signed quote');

  // The stored copy lies in the company's upload folder.
  const stored = fs.readdirSync(path.join(home, 'company', 'webUpload'));
  assert.equal(stored.length, 1);
  assert.match(stored[0], /^[0-9a-f]{16}-quote .*final.*\.txt$/);

  await page.click('#btnreturn');
  await page.waitForSelector('#tasksubject');
  await page.context().close();
});

// Drops files (name -> text) on the documents page's drop area, as a browser does.
async function drop(page, files) {
  await page.evaluate((list) => {
    const dt = new DataTransfer();
    for (const [name, text] of list) dt.items.add(new File([text], name, { type: 'text/plain' }));
    const area = document.querySelector('[data-drop=FileDocument]');
    area.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, files);
}

test('the documents page takes one dropped file, and a file can be cancelled or removed after a failure', async () => {
  const page = await documentsPage();
  const area = page.locator('[data-drop=FileDocument]');
  await area.getByText('Drop files here to upload').waitFor();
  await area.getByText('Upload a file').waitFor();
  await area.getByText('Largest file: 64 MB').waitFor();
  const before = Number(await page.locator('.ui-li-count').innerText());

  await drop(page, [['a.txt', 'a'], ['b.txt', 'b']]);
  await page.getByText('You may only drop a single file').waitFor();
  await page.click('.web-message-dialog button:has-text("OK")');

  // A file whose request never arrives: listed as failed until removed.
  await page.route('**/upload?*', (route) => route.abort());
  await drop(page, [['lost.txt', 'lost']]);
  await area.getByText('Upload failed').waitFor();
  await area.locator('.web-upload-failed button', { hasText: 'Remove' }).click();
  await page.waitForSelector('.web-upload-progress', { state: 'detached' });

  // A file on its way is cancelled: nothing is stored.
  await page.unroute('**/upload?*');
  let held;
  const sent = new Promise((resolve) => { held = resolve; });
  await page.route('**/upload?*', (route) => held(route));
  await drop(page, [['stopped.txt', 'stopped']]);
  const route = await sent;   // the request has left and is held on its way
  await area.locator('.web-upload-progress button', { hasText: 'Cancel' }).click();
  await page.waitForSelector('.web-upload-progress', { state: 'detached' });
  // The cancelled request ends here: no later step of the test may let it through to the server.
  await route.abort().catch(() => {});
  await page.unroute('**/upload?*');
  assert.equal(Number(await page.locator('.ui-li-count').innerText()), before);

  await drop(page, [['dropped.txt', 'dropped']]);
  await page.getByText('Document has been uploaded and saved').waitFor();
  await page.waitForFunction((n) => document.querySelector('.ui-li-count')?.textContent === String(n), before + 1);
  await noHorizontalScrolling(page, 'task documents with the drop area');
  await page.context().close();
});

test('Save/email leads to the e-mail page, which sends the task and returns to the list', async () => {
  const mails = path.join(home, 'mails');
  let port;
  ({ proc: sink, port } = await startSink(mails));
  sysdba(crm, `UPDATE SMTPSETTING SET SMTPSERVER = '127.0.0.1', SMPTPORTNO = ${port}, SMTPAUTH = 0, SMTPSSL = 0;`);

  const page = await loggedIn('admin');
  await page.click('#btntasks');
  await page.waitForFunction(() => document.title === 'CRM Tasks');
  await page.locator('h2', { hasText: 'Follow up the chair quotation' }).click();
  await page.waitForSelector('#btnsaveemail');
  await page.click('#btnsaveemail');
  await page.waitForFunction(() => document.title === 'Task Email');
  assert.equal(await page.inputValue('#edtFrom'), 'Alex Admin');
  assert.equal(await page.inputValue('#edtfromaddr'), 'admin@crm-demo.test');
  assert.equal(await page.inputValue('#edtSubject'), 'Follow up the chair quotation (overdue)');
  const to = await page.inputValue('#edtTo');
  assert.match(to, /@/, 'the contact of the task is proposed');
  assert.match(await page.inputValue('#edtbody'), /^Quotation sent two weeks ago\.\n/);
  const href = await page.locator('a.crm-mailto').getAttribute('href');
  assert.ok(href.startsWith(`mailto:${to}?subject=Follow%20up%20the%20chair%20quotation%20%28overdue%29&cc=&body=`), href);
  await noHorizontalScrolling(page, 'task e-mail');

  await page.fill('#edtSubject', 'Chairs: your quotation');
  await page.click('#btnemail');
  await page.waitForFunction(() => document.title === 'CRM Tasks' && !!document.querySelector('#cbtasktype'));
  await page.getByText('Email has been sent').waitFor();

  const received = JSON.parse(fs.readFileSync(path.join(mails, '001.json'), 'utf8'));
  assert.deepEqual(received.rcpt_tos, [to]);
  assert.equal(received.mail_from, 'admin@crm-demo.test');
  const subject = received.headers.find(([k]) => k === 'Subject');
  assert.equal(subject[1], 'Chairs: your quotation');
  assert.match(received.parts[0].text ?? received.parts[1].text, /^Quotation sent two weeks ago\.\r\n/);
  await page.context().close();
});
