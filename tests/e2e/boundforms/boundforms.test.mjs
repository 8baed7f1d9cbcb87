// Every page that edits stored rows, in a browser on the demo databases: reached from the main
// menu as a user reaches it, every editable field changed at once (text, dates, times, selects,
// check boxes, text areas, grid cells), saved, and the row read back from the database, where
// every value must stand as typed (a date typed in the server's short date stands as that date).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  crmRow, demoAccounting, demoDatabase, demoPasswords, installation, launchBrowser, loggedInPage, pickerDate, sqliteRows,
  startCrmServer, sysdba, tearDown,
} from '../support/e2e.mjs';

let browser, server, base, home, pw, crm, accounting;

before(async () => {
  crm = demoDatabase('e2e_boundforms.fdb');
  home = await installation('e2e-boundforms-', crm);
  accounting = demoAccounting(home, crm, ['--customers', '50']);
  // A second contact, so that the task's contact can change to another one.
  sysdba(crm, "INSERT INTO ACTCONTACT (CODE, CONTACTCODE, CONTACT) VALUES ('ABE001', 'C2', 'Second Contact');");
  pw = demoPasswords();
  ({ proc: server, base } = await startCrmServer(home));
  browser = await launchBrowser();
});

after(() => tearDown({ browser, server, home }));

const title = (page, text) => page.waitForFunction((t) => document.title === t, text, { timeout: 60000 });
const event = (page) => page.waitForResponse((r) => r.url().endsWith('/event'), { timeout: 60000 });

// Sets control `name` to `value` as a user does: a check box checked or not, a select's option by
// its text, a range moved, text typed. A control that answers a change at once is waited for.
async function put(page, name, value) {
  const el = page.locator(`[data-v="${name}"]`);
  const [type, events] = await el.evaluate((e) => [e.type, e.dataset.ev || '']);
  const answered = events.split(' ').includes('change') ? event(page) : null;
  if (type === 'checkbox') await el.setChecked(value);
  else if (type === 'select-one') {
    // A list that does not offer the value (its master's change was lost) fails at once.
    await el.selectOption({ label: value }, { timeout: 15000 }).catch(async () => {
      throw new Error(`${name} does not offer "${value}": ${await el.evaluate((e) => [...e.options].map((o) => o.label))}`);
    });
  }
  else if (type === 'range') {
    await el.evaluate((e, v) => {
      e.value = v;
      e.dispatchEvent(new Event('input', { bubbles: true }));
      e.dispatchEvent(new Event('change', { bubbles: true }));
    }, value);
  } else if (value && value.date) {
    // The server's short date, day first when the suite runs in en_GB.UTF-8 (boundforms_e2e_en_GB).
    if ((process.env.LC_ALL || '').startsWith('en_GB')) assert.equal(await el.getAttribute('data-format'), 'dd/mm/y', name);
    await el.fill(await pickerDate(page, `[data-v="${name}"]`, ...value.date));
  } else await el.fill(value);
  if (answered) await answered;
}

const prospectFields = [
  // control, typed, column of PROSPECTS (P) or PROSPECTCONTACT (C), stored when not as typed
  ['edtname', 'Bound & <Forms> Café', 'P.NAME'],
  ['edtaddress1', 'P1 Form Street', 'P.ADDRESS1'],
  ['edtaddress2', 'P2 Suburb', 'P.ADDRESS2'],
  ['edtaddress3', 'P3 Town', 'P.ADDRESS3'],
  ['edtaddress4', 'P4 Province', 'P.ADDRESS4'],
  ['edtaddress5', '0042', 'P.ADDRESS5'],
  ['edtUser1', 'User one', 'P.USERDEFINED1'],
  ['edtUser2', 'User two', 'P.USERDEFINED2'],
  ['edtuser3', 'User three', 'P.USERDEFINED3'],
  ['edtuser4', 'User four', 'P.USERDEFINED4'],
  ['edtuser5', 'User five', 'P.USERDEFINED5'],
  ['edtblocked', true, 'P.BLOCKED', 'TRUE'],
  ['edtpascategory', 'Mining', 'P.PASCATEGORY', '6'],
  ['edtsalescode', 'Charles Naidoo', 'C.SALESMAN', 'S03'],
  ['edtContact', "Thandi O'Neill", 'C.CONTACT'],
  ['edtknownas', 'Thandi', 'C.KNOWNAS'],
  ['edtjobtitle', 'Buyer', 'C.JOBTITLE'],
  ['edttelephone', '012 345 6789', 'C.TELEPHONE'],
  ['edtcellphone', '082 111 2222', 'C.CELLPHONE'],
  ['edtfax', '012 345 6790', 'C.FAX'],
  ['edtemail', 'thandi@bound.test', 'C.EMAIL'],
  ['edtskype', 'thandi.b', 'C.SKYPE'],
  ['edtsalutation', 'Dr', 'C.SALUTATION'],
  ['edtcontactname', 'Contact name', 'C.NAME'],
  ['edtcontactaddress1', 'C1 Contact Road', 'C.ADDRESS1'],
  ['edtcontactaddress2', 'C2 Suburb', 'C.ADDRESS2'],
  ['edtcontactaddress3', 'C3 Town', 'C.ADDRESS3'],
  ['edtcontactaddress4', 'C4 Province', 'C.ADDRESS4'],
  ['edtcontactaddress5', '0043', 'C.ADDRESS5'],
];
const prospectRow = (code) => `PROSPECTS P JOIN PROSPECTCONTACT C ON C.CODE = P.CODE AND C.CONTACTCODE = '' ` +
  `WHERE P.CODE = '${code}'`;

async function saveProspect(page) {
  const said = page.getByText('The prospect is saved.').first();
  await page.click('#btnsave');
  await said.waitFor({ timeout: 60000 });
}

const opportunityFields = [
  ['edtTitle', 'Hardware, <typed> & saved', 'H.TITLE'],
  ['edtReference', 'REF-77', 'H.REFERENCE'],
  ['edttheirref', 'Their ref 12', 'H.THEIRREF'],
  ['edtwinpercent', '85', 'H.WINPERCENT'],
  ['edtsales', '12345.67', 'CAST(H.SALES AS NUMERIC(18,2))'],
  ['edtcosts', '2345.5', 'CAST(H.COSTS AS NUMERIC(18,2))', '2345.50'],
  ['edtbriefdetails', 'Brief details typed', 'H.BRIEFDETAILS'],
  ['edtexternalref', 'EXT-9', 'H.EXTERNALREF'],
  ['edtlastinvoice', 'INV00042', 'H.LASTINVOICE'],
  ['edtsaleswon', '1000.25', 'CAST(H.SALESWON AS NUMERIC(18,2))'],
  ['edtcostwon', '400.75', 'CAST(H.COSTWON AS NUMERIC(18,2))'],
  ['edtcurrwon', '90.10', 'CAST(H.CURRWON AS NUMERIC(18,2))'],
  ['edtcurrcostwon', '30.30', 'CAST(H.CURRCOSTWON AS NUMERIC(18,2))'],
  ['edtCustBudget', '55000', 'CAST(H.CUSTBUDGET AS NUMERIC(18,2))', '55000.00'],
  ['edtuser', 'Sam Service', '(SELECT FULLNAME FROM USERDETAILS WHERE USERID = H.USERID)'],
  ['edtsalescode', 'Charles Naidoo', 'H.SALESCODE', 'S03'],
  ['edtoppcategory', 'Service contract', '(SELECT DESCRIPTION FROM OPPCATEGORY WHERE ID = H.OPPCATEGORY)'],
  ['edtoppform', 'Service quotation', '(SELECT QTITLE FROM OPPFORM WHERE ID = H.OPPFORM)'],
  ['edtlicfee', 'Monthly licence', '(SELECT TITLE FROM OPPFEE WHERE ID = H.LICFEE)'],
  ['edtlicfeedue', 'Quarterly in advance', '(SELECT TITLE FROM OPPFEEDUE WHERE ID = H.LICFEEDUE)'],
  ['edtbudget', 'Above 100 000', '(SELECT TITLE FROM OPPBUDGET WHERE ID = H.BUDGETID)'],
  ['edtleadsource', 'Trade show', '(SELECT TITLE FROM OPPSOURCE WHERE ID = H.SOURCEID)'],
  ['edtcampaign', 'Office furniture week', '(SELECT TITLE FROM CMPHEADER WHERE ID = H.CMPID)'],
  ['edtstatus', 'Suspended', 'H.STATUS', '5'],
  ['edtcreated', { date: [2031, 1, 5] }, 'H.CREATED', '2031-01-05'],
  ['edtclosed', { date: [2031, 2, 28] }, 'H.CLOSED', '2031-02-28'],
  ['edtnextaction', { date: [2031, 1, 10] }, 'H.NEXTACTION', '2031-01-10'],
  ['edtcomplete', { date: [2031, 2, 15] }, 'H.COMPLETE', '2031-02-15'],
  ['edtjobdetails', 'Job details typed in the browser', 'N.JOBDETAILS'],
  ['edtreason', 'The reason typed', 'N.REASON'],
];
// The main and sub activity: the main one's change reaches the server at once, with everything
// typed before it, all of it against a row that is not yet in edit.
const opportunityActivity = [
  ['taskmain', 'Service', '(SELECT DETAILS FROM TASKCODES WHERE MAINID = -1 AND SUBID = H.MAINACTIVITY)'],
  ['TASKSUB', 'Support request',
    '(SELECT DETAILS FROM TASKCODES WHERE MAINID = H.MAINACTIVITY AND SUBID = H.SUBACTIVITY)'],
];
const opportunityRow = (id) => `OPPHEADER H LEFT JOIN OPPNOTES N ON N.ID = H.ID WHERE H.ID = '${id}'`;

async function openOpportunity(page, heading) {
  await page.click('#btnsalesops');
  await title(page, 'CRM Sales Opp');
  await page.locator('ul[data-role=listview] > li > a', { hasText: heading }).click();
  await title(page, 'Sales Opportunity');
}

async function saveOpportunity(page) {
  const saved = event(page);
  await page.click('#btnsave');
  await saved;
}

// The pages: how a user reaches the page, its fields in the order a user may fill them (a select
// whose change sets other fields comes before them), how it is saved, and where its row is read
// back.
const pages = [
  {
    page: 'classic task edit page',
    user: 'admin',
    async open(page) {
      await page.click('#btntasks');
      await title(page, 'CRM Tasks');
      await page.locator('h2', { hasText: 'Quarterly call about paper' }).click();
      await page.waitForSelector('#tasksubject', { timeout: 60000 });
    },
    fields: [
      ['taskmain', 'Service', '(SELECT DETAILS FROM TASKCODES WHERE MAINID = -1 AND SUBID = T.MAINTASK)'],
      ['TASKSUB', 'Repair', '(SELECT DETAILS FROM TASKCODES WHERE MAINID = T.MAINTASK AND SUBID = T.SUBTASK)'],
      ['taskcontact', 'Second Contact',
        '(SELECT CONTACT FROM ACTCONTACT C WHERE C.CODE = T.ACCOUNT AND C.CONTACTCODE = T.CONTACTCODE)'],
      ['tasksubject', 'Subject <typed> & saved', 'T.SUBJECT'],
      ['taskEntryDate', { date: [2031, 2, 3] }, 'T.ENTRYDATE', '2031-02-03'],
      ['taskActionDate', { date: [2031, 3, 17] }, 'T.ACTIONDATE', '2031-03-17'],
      ['taskstartdate', { date: [2031, 3, 18] }, 'T.STARTDATE', '2031-03-18'],
      ['taskstart', '14:15', 'SUBSTRING(CAST(T.STARTTIME AS VARCHAR(20)) FROM 1 FOR 5)'],
      ['taskend', '15:45', 'SUBSTRING(CAST(T.ENDTIME AS VARCHAR(20)) FROM 1 FOR 5)'],
      ['TaskActionby', 'Sally Sales', '(SELECT FULLNAME FROM USERDETAILS WHERE USERID = T.USERID)'],
      ['taskbranch', 'Durban', '(SELECT TITLE FROM BRANCH WHERE ID = T.STOREID)'],
      ['tasksalescode', 'Charles Naidoo', 'T.SALESCODE', 'S03'],
      ['taskpriority', 'Highest', 'T.PRIORITY', '4'],
      ['taskcomplete', '70', 'T.COMPLETION'],
      ['tasknotetype', 'Create Email', 'T.NOTETYPE', '0'],
      ['taskopen', false, 'T.OPENCLOSED', '0'],
      ['taskprivate', true, 'T.PRIVATE', '1'],
      ['taskwhiteboard', true, 'T.WHITEBOARD', 'TRUE'],
      ['reminder', false, 'T.REMINDER', 'FALSE'],
      ['reminderdays', '45', 'T.REMINDERDAYS'],
      ['tasknote', 'Notes typed in the browser & kept', 'T.NOTES'],
    ],
    async save(page) {
      await page.click('#btnsave');
      await page.waitForSelector('#cbtasktype', { timeout: 60000 });
    },
    from: "TASKS T WHERE T.NOTEID = 'D1000000-0000-4000-8000-000000000001'",
  },
  {
    page: 'opportunity entry page, a main activity chosen last',
    user: 'admin',
    open: (page) => openOpportunity(page, 'Hardware for'),
    fields: [...opportunityFields, ...opportunityActivity],
    save: saveOpportunity,
    from: opportunityRow('D2000000-0000-4000-8000-000000000001'),
  },
  {
    page: 'opportunity entry page, Save the first request',
    user: 'admin',
    open: (page) => openOpportunity(page, 'Office furni'),
    fields: opportunityFields,
    save: saveOpportunity,
    from: opportunityRow('D2000000-0000-4000-8000-000000000002'),
  },
  {
    page: 'prospect edit page',
    user: 'admin',
    async open(page) {
      await page.click('#btnprospects');
      await title(page, 'Prospects');
      await page.fill('#edtprospect', 'Northern');
      await page.click('#btnsearch');
      await page.locator('ul[data-role=listview] > li > a').first().click();
      await title(page, 'Prospect Info');
      await page.click('#btnedit');
      await title(page, 'CRM Prospect Edit');
    },
    fields: prospectFields,
    save: saveProspect,
    from: prospectRow('NOR001'),
  },
  {
    page: 'new prospect page',
    user: 'admin',
    async open(page) {
      await page.click('#btnprospects');
      await title(page, 'Prospects');
      await page.click('#btnnew');
      await title(page, 'New Prospect');
      await page.fill('#edtprospectname', 'Bound Forms Traders');
      await page.locator('#edtprospectname').blur();
      await page.waitForFunction(() => document.querySelector('#edtcode').value === 'BOU001', null, { timeout: 60000 });
      await page.click('#btncreateprospect');
      await title(page, 'CRM Prospect Edit');
    },
    fields: prospectFields,
    save: saveProspect,
    from: prospectRow('BOU001'),
  },
];

for (const p of pages) {
  test(`${p.page}: every field changed at once is stored on Save`, async () => {
    const page = await loggedInPage(browser, base, p.user, pw[p.user], { viewport: { width: 1280, height: 900 } });
    page.setDefaultTimeout(60000);
    await p.open(page);
    for (const [control, typed] of p.fields) await put(page, control, typed);
    await p.save(page);
    const stored = crmRow(crm, Object.fromEntries(p.fields.map(([control, , column]) => [control, column])), p.from);
    assert.deepEqual(stored, Object.fromEntries(p.fields.map(([control, typed, , as]) => [control, as ?? String(typed)])));
    await page.context().close();
  });
}

// Quick creation: the customer in the accounting database with its CRM contact, the prospect in
// the CRM database; the birth date typed in the server's date form the page shows.
for (const kind of ['customer', 'prospect']) {
  test(`quick creation of a ${kind}: every field is stored`, async () => {
    const page = await loggedInPage(browser, base, 'admin', pw.admin, { viewport: { width: 1280, height: 900 } });
    page.setDefaultTimeout(60000);
    await page.click(kind === 'customer' ? '#btncustomers' : '#btnprospects');
    await title(page, kind === 'customer' ? 'Customers' : 'Prospects');
    await page.click('#btncustomercreate');
    await page.waitForSelector('#edtfirstname');
    const example = (await page.getAttribute('#edtbirthdate', 'placeholder')).replace(/^e\.g\. /, '');
    const birth = example.replace('31', '14').replace('12', '03').replace(/1980|80/, (y) => (y.length === 4 ? '1975' : '75'));
    const company = kind === 'customer' ? 'Quick Bound Stores' : 'Quick Bound Leads';
    const typed = {
      edtfirstname: 'Lia', edtlastname: 'Bound', edtcompanyname: company, edtcontactnumber: '021 555 0123',
      edtemail: 'lia@bound.test', edtbirthdate: birth, edtaddress01: 'A1 Street', edtaddress02: 'A2 Suburb',
      edtaddress03: 'A3 Town', edtaddress04: 'A4 Province', edtaddress05: '8001',
    };
    for (const [control, value] of Object.entries(typed)) await put(page, control, value);
    // The alert comes with the page the click loads and holds its loading: answered at once.
    const shown = new Promise((resolve) => page.once('dialog', async (d) => { await d.accept(); resolve(d.message()); }));
    await page.click('#btncreate');
    const message = await shown;
    const code = /Account Nr (\w+) has been created/.exec(message)?.[1];
    assert.ok(code, message);

    const contactTable = kind === 'customer' ? 'ACTCONTACT' : 'PROSPECTCONTACT';
    const contact = crmRow(crm, { contact: 'C.CONTACT', telephone: 'C.TELEPHONE', email: 'C.EMAIL', birth: 'E.BIRTHDATE' },
      `${contactTable} C LEFT JOIN EXTRADETAILS E ON E.ACCOUNT = C.CODE AND E.CODE = C.CONTACTCODE AND E.ACTTYPE = ` +
      `${kind === 'customer' ? 1 : 2} WHERE C.CODE = '${code}'`);
    assert.deepEqual(contact, { contact: 'Lia Bound', telephone: '021 555 0123', email: 'lia@bound.test', birth: '1975-03-14' });
    const addresses = ['A1 Street', 'A2 Suburb', 'A3 Town', 'A4 Province', '8001'];
    if (kind === 'customer') {
      assert.deepEqual(sqliteRows(accounting, 'SELECT A.CustomerDesc, A.PostAddress01, A.PostAddress02, A.PostAddress03, ' +
        'A.PostAddress04, A.PostAddress05, B.Contact, B.Telephone, B.Email FROM CustomerMaster A JOIN DeliveryAddresses B ' +
        `ON B.CustomerCode = A.CustomerCode AND B.CustDelivCode = '' WHERE A.CustomerCode = '${code}'`),
      [[company, ...addresses, 'Lia Bound', '021 555 0123', 'lia@bound.test']]);
    } else {
      assert.deepEqual(crmRow(crm, { name: 'NAME', a1: 'ADDRESS1', a2: 'ADDRESS2', a3: 'ADDRESS3', a4: 'ADDRESS4', a5: 'ADDRESS5' },
        `PROSPECTS WHERE CODE = '${code}'`), { name: company, a1: addresses[0], a2: addresses[1], a3: addresses[2],
        a4: addresses[3], a5: addresses[4] });
    }
    await page.context().close();
  });
}

// The campaign page's prospect grid: the status and assigned user of several rows changed at once.
test('campaign page: the status and assigned user of several prospect rows are stored on Apply', async () => {
  const page = await loggedInPage(browser, base, 'sales1', pw.sales1, { viewport: { width: 1280, height: 900 } });
  page.setDefaultTimeout(60000);
  page.on('dialog', (d) => d.accept());
  await page.click('#btncampaign');
  await title(page, 'Campaign Activities');
  await Promise.all([page.waitForEvent('load'),
    page.locator('#cmpactivities tr', { hasText: 'Phone the invited buyers' }).locator('a').click()]);
  await page.waitForSelector('#itemgrid[data-ready="1"] .tabulator-row');
  const row = (account) => `#itemgrid .tabulator-row:has(.tabulator-cell[tabulator-field="accountnr"]:text-is("${account}"))`;
  const changes = [
    // account, status, assigned user, stored ACTSTATUS and USERID
    ['CAP001', 'Prospect not interested', 'Not assigned', '4', null],
    ['GRE001', 'Do not call', 'Sally Sales', '5', '2'],
    ['JOH001', 'Call Made / Follow up', 'Alex Admin', '2', '1'],
    ['EAS001', 'Sale made / Opportunity created', 'Sam Service', '3', '3'],
  ];
  for (const [account, status, assigned] of changes) {
    for (const [field, text] of [['status', status], ['Assigned', assigned]]) {
      await page.locator(`${row(account)} .tabulator-cell[tabulator-field="${field}"]`).click();
      await page.click(`.tabulator-edit-list .tabulator-edit-list-item span:text-is("${text}")`);
      await page.locator(`${row(account)} .tabulator-cell[tabulator-field="${field}"]:text-is("${text}")`).waitFor();
    }
  }
  await Promise.all([page.waitForEvent('load'), page.click('#btnapplyprospect')]);
  for (const [account, , , status, user] of changes) {
    assert.deepEqual(crmRow(crm, { status: 'ACTSTATUS', user: 'USERID' },
      `CMPPROSPECTS WHERE CMPID = 'CA000000-0000-4000-8000-000000000001' AND ACTCODE = '${account}'`), { status, user }, account);
  }
  await page.context().close();
});
