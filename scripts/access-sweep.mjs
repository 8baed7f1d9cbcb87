// Sweeps every data route of the four desktop pages (home, customer, task, sales opportunity) of a
// running demo as sales1 and service1, and reports any row that names an account the user's
// access rule hides (its code as a cell, or its name anywhere in a cell).
//
//   node scripts/access-sweep.mjs http://127.0.0.1:10847 [state folder]
//
// The hidden accounts are read from the demo's own data: customers outside sales1's sales code
// (S02) in the accounting stand-in, and the ACTVALID rows of service1 in the CRM database. Before
// sweeping, it adds what an attacker would (idempotently): tasks and opportunities of each user on
// a hidden customer, supplier BOL001 hidden from service1, a prospect of service1 whose code is
// HIG001's with a won opportunity naming one of HIG001's invoices, and campaign and prospect tasks
// coded like a hidden customer with the contact code of a contact of that customer. Every control of each page
// that answers the data route is asked for all its rows, with each finder dialog opened as the
// pages open it. Exit status 1 when a hidden row was answered.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const require = createRequire(path.join(root, 'web/package.json'));
const { chromium } = require('playwright-core');

const base = (process.argv[2] || `http://127.0.0.1:${process.env.CRM_WEB_PORT || 10847}`).replace(/\/$/, '');
const state = process.argv[3] || process.env.CRM_STATE_DIR || path.join(root, '.state');
const logins = Object.fromEntries(fs.readFileSync(path.join(state, 'demo-users.txt'), 'utf8').trim().split('\n')
  .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));

// ---- the demo's data ----
const sqlite = (sql) => execFileSync('python3', ['-c',
  'import sqlite3,sys,json; c=sqlite3.connect(sys.argv[1]); print(json.dumps(c.execute(sys.argv[2]).fetchall()))',
  path.join(state, 'accounting/demo.db'), sql], { encoding: 'utf8' });
const rows = (sql) => JSON.parse(sqlite(sql));
const fb = (sql) => {
  const env = Object.fromEntries(execFileSync(path.join(root, 'scripts/firebird.sh'), ['env'], { encoding: 'utf8' })
    .trim().split('\n').map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
  const pw = fs.readFileSync(env.CRM_FB_PASSWORD_FILE, 'utf8').trim();
  return execFileSync('isql-fb', ['-q', `${env.CRM_FB_HOST}/${env.CRM_FB_PORT}:${path.join(state, 'firebird/db/demo.fdb')}`],
    { input: sql, encoding: 'utf8', env: { ...process.env, ISC_USER: 'SYSDBA', ISC_PASSWORD: pw } });
};

const customers = new Map(rows('SELECT CustomerCode, CustomerDesc FROM CustomerMaster').map(([c, n]) => [c.trim(), n.trim()]));
const suppliers = new Map(rows('SELECT SupplCode, SupplDesc FROM SupplierMaster').map(([c, n]) => [c.trim(), n.trim()]));
const ofS02 = new Set(rows("SELECT CustomerCode FROM DeliveryAddresses WHERE SalesmanCode = 'S02'").map(([c]) => c.trim()));
const outside = [...customers.keys()].filter((c) => !ofS02.has(c)).sort()[0];
// A contact of HIG001 and of the first customer outside S02, whose texts no row may show to a user
// who may not see that customer (campaign and prospect tasks carry their codes and contact code).
const sweepContact = { name: 'Sweep hidden contact', phone: '099 000 0077', email: 'sweep-hidden@contact.test' };
const higInvoice = rows("SELECT DocumentNumber FROM HistoryHeader WHERE CustomerCode = 'HIG001' AND DocumentType = 3")[0]?.[0];

fb(`SET TERM ^;
EXECUTE BLOCK AS BEGIN
  IF (NOT EXISTS (SELECT 1 FROM ACTVALID WHERE ACTTYPE = 3 AND ACCOUNTNO = 'BOL001' AND USERID = 'service1')) THEN
    INSERT INTO ACTVALID (ACTTYPE, ACCOUNTNO, USERID) VALUES (3, 'BOL001', 'service1');
  IF (NOT EXISTS (SELECT 1 FROM PROSPECTS WHERE CODE = 'HIG001')) THEN
    INSERT INTO PROSPECTS (CODE, NAME) VALUES ('HIG001', 'Sweep prospect');
  DELETE FROM TASKS WHERE NOTEID STARTING WITH 'SWEEP';
  DELETE FROM OPPNOTES WHERE ID STARTING WITH 'SWEEP';
  DELETE FROM OPPHEADER WHERE ID STARTING WITH 'SWEEP';
  IF (NOT EXISTS (SELECT 1 FROM ACTCONTACT WHERE CODE = 'HIG001' AND CONTACTCODE = '077')) THEN
    INSERT INTO ACTCONTACT (CODE, CONTACTCODE, CONTACT, TELEPHONE, EMAIL)
      VALUES ('HIG001', '077', '${sweepContact.name}', '${sweepContact.phone}', '${sweepContact.email}');
  IF (NOT EXISTS (SELECT 1 FROM ACTCONTACT WHERE CODE = '${outside}' AND CONTACTCODE = '077')) THEN
    INSERT INTO ACTCONTACT (CODE, CONTACTCODE, CONTACT, TELEPHONE, EMAIL)
      VALUES ('${outside}', '077', '${sweepContact.name}', '${sweepContact.phone}', '${sweepContact.email}');
${[
    ['SWEEP-T1', 2, outside, 1, '', 'Sweep task'],
    ['SWEEP-T2', 3, 'HIG001', 1, '', 'Sweep task'],
    ['SWEEP-T3', 3, 'HIG001', 99, '077', 'Sweep campaign task'],
    ['SWEEP-T4', 2, outside, 99, '077', 'Sweep campaign task'],
    ['SWEEP-T5', 3, 'HIG001', 2, '077', 'Sweep prospect task'],
  ].map(([id, user, account, type, contact, subject]) => `  INSERT INTO TASKS (NOTEID, NOTETYPE, USERID, ENTRYBY, ACCOUNT,
    CONTACTTYPE, CONTACTCODE, SUBJECT, NOTES, ENTRYDATE, ACTIONDATE, STARTTIME, ENDTIME, OPENCLOSED, PRIVATE)
    VALUES ('${id}', 2, ${user}, ${user}, '${account}', ${type}, '${contact}', '${subject}', 'Sweep notes', CURRENT_DATE,
    CURRENT_DATE, TIME '09:00', TIME '10:00', 1, 0);`).join('\n')}
  INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CONTACTCODE, CREATED, TITLE, USERID, WINPERCENT, SALES, COSTS, LASTINVOICE)
    VALUES ('SWEEP-O1', 'SWEEP1', 1, 1, '${outside}', ' ', CURRENT_DATE, 'Sweep opportunity', 2, 10, 1, 1, '');
  INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CONTACTCODE, CREATED, TITLE, USERID, WINPERCENT, SALES, COSTS, LASTINVOICE)
    VALUES ('SWEEP-O2', 'SWEEP2', 1, 1, 'HIG001', ' ', CURRENT_DATE, 'Sweep opportunity', 3, 10, 1, 1, '');
  INSERT INTO OPPHEADER (ID, REFERENCE, STATUS, OPTYPE, ACCOUNT, CONTACTCODE, CREATED, TITLE, USERID, WINPERCENT, SALES, COSTS, LASTINVOICE)
    VALUES ('SWEEP-O3', 'SWEEP3', 1, 2, 'HIG001', ' ', CURRENT_DATE, 'Sweep prospect opportunity', 3, 10, 1, 1, '${higInvoice || ''}');
  INSERT INTO OPPNOTES (ID, JOBDETAILS) VALUES ('SWEEP-O3', 'Sweep');
END^
SET TERM ;^
COMMIT;
`);
const actvalid = fb("SELECT ACTTYPE || '|' || TRIM(ACCOUNTNO) FROM ACTVALID WHERE USERID = 'service1';")
  .split('\n').map((l) => l.trim()).filter((l) => /^\d+\|/.test(l)).map((l) => l.split('|'));

// Hidden accounts by code, with their names where no name of an account the user sees holds it
// (the demo repeats a few company names, and some are part of others).
const hiddenOf = (codes, shownNames) => new Map(codes.map(([c, name]) =>
  [c, name && ![...shownNames].some((n) => n.includes(name)) ? name : null]));
const hiddenService = new Set(actvalid.map(([t, c]) => `${t}|${c}`));
const hidden = {
  sales1: hiddenOf([...customers].filter(([c]) => !ofS02.has(c)),
    new Set([...customers].filter(([c]) => ofS02.has(c)).map(([, n]) => n).concat([...suppliers.values()]))),
  service1: hiddenOf(actvalid.map(([t, c]) => [c, t === '1' ? customers.get(c) : t === '3' ? suppliers.get(c) : null]),
    new Set([...customers].filter(([c]) => !hiddenService.has(`1|${c}`)).map(([, n]) => n)
      .concat([...suppliers].filter(([c]) => !hiddenService.has(`3|${c}`)).map(([, n]) => n)))),
};

// ---- the sweep ----
// Every row of every control of the page that answers the data route.
async function sweepPage(page, label, found) {
  const answers = await page.evaluate(async () => {
    const cfg = JSON.parse(document.getElementById('web-page').textContent);
    const names = [...document.querySelectorAll('[data-config]')].map((e) => e.id).filter(Boolean);
    for (const extra of ['qorcrmFindergridFinder', 'gridserial', 'prdFinder']) if (!names.includes(extra)) names.push(extra);
    const out = {};
    for (const name of names) {
      const all = [];
      for (let offset = 0; offset < 1e6; offset += 1000) {
        const r = await fetch(`${cfg.base}data?t=${encodeURIComponent(cfg.token)}&c=${encodeURIComponent(name)}`, {
          method: 'POST', headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ offset, limit: 1000, from: '2000-01-01', to: '2100-01-01' }),
        });
        if (!r.ok) break;
        const j = await r.json();
        if (!j.rows) break;
        all.push(...j.rows);
        if (j.rows.length < 1000) break;
      }
      out[name] = all;
    }
    return out;
  });
  let count = 0;
  for (const [control, list] of Object.entries(answers)) {
    count += list.length;
    for (const row of list) {
      for (const [column, text] of Object.entries(row.cells)) {
        for (const [code, name] of found.hidden) {
          const t = String(text).trim();
          if (t === code || (name && name.length > 4 && t.includes(name)) || (column !== 'detail' && new RegExp(`\\b${code}\\b`).test(t) && t.length < 40))
            found.hits.push(`${label} ${control} row ${row.key} ${column}="${t.slice(0, 60)}" names hidden ${code}`);
        }
        for (const part of Object.values(sweepContact))
          if (String(text).includes(part))
            found.hits.push(`${label} ${control} row ${row.key} ${column}="${String(text).trim().slice(0, 60)}" shows a hidden contact`);
      }
    }
  }
  found.log.push(`${label}: ${Object.keys(answers).length} controls, ${count} rows`);
}

async function idle(page) {
  await page.waitForLoadState('networkidle');
  await page.waitForFunction(() => !document.querySelector('.web-lock.on, #IWCGJQLockIndicator1.on')).catch(() => {});
}

async function sweepUser(browser, user) {
  const found = { hidden: hidden[user], hits: [], log: [] };
  const page = await (await browser.newContext({ viewport: { width: 1366, height: 768 } })).newPage();
  await page.goto(base + '/');
  await page.fill('#edtuser', user);
  await page.fill('#edtpassword', logins[user]);
  await page.click('#btnlogin');
  await page.waitForFunction(() => document.title === 'Tolvane Main Menu');
  await page.click('#btngodesktop');
  await page.waitForFunction(() => document.title === 'Qor Zorvik CRM - Home');
  await idle(page);
  await sweepPage(page, `${user} home`, found);

  // The task page of the user's first listed task (its serial finder opened), the opportunity page
  // of the user's prospect opportunity or else the first listed (its finders opened), and the
  // customer page (its first customer chosen), each reached as the user reaches it.
  const home = async () => {
    await page.evaluate(() => window.web.event('btnhome', 'click', ''));   // also past a modal dialog
    await page.waitForFunction(() => document.title === 'Qor Zorvik CRM - Home');
    await idle(page);
  };
  // Selects a row of a grid (the one holding `text`, else the first) and presses the button, as
  // the user would; through the grid's own table, since the home page's dialogs may overlap.
  const open = async (grid, button, title, text) => {
    const picked = await page.evaluate(({ grid, text }) => {
      const rows = document.querySelector(`#${grid}`).webTable.getRows();
      const row = rows.find((r) => JSON.stringify(r.getData()).includes(text || '\u0000')) || rows[0];
      if (!row) return false;
      row.select();
      return true;
    }, { grid, text });
    if (!picked) return false;
    await page.evaluate((b) => window.web.event(b, 'click', ''), button);
    await page.waitForFunction((t) => document.title.includes(t), title, { timeout: 15000 });
    await idle(page);
    return true;
  };
  if (await open('gridtasks', 'btnTask', 'Task')) {
    await sweepPage(page, `${user} task page`, found);
    await page.click('text=Assign Serial Numbers');
    await idle(page);
    await page.click('#btnaddserialNo');
    await page.locator('#gridserial[data-ready="1"]').waitFor({ timeout: 15000 }).catch(() => {});
    await idle(page);
    await sweepPage(page, `${user} task page, serial finder open`, found);
    await home();
  }
  if (await open('gridSalesOpp', 'btnSalesOpp', 'Sales', 'Sweep prospect opportunity')) {
    await sweepPage(page, `${user} opportunity page`, found);
    for (const finder of ['btnSupplierAct', 'btnFindAccount']) {
      await page.evaluate((b) => window.web.event(b, 'click', ''), finder).catch(() => {});
      await idle(page);
      await sweepPage(page, `${user} opportunity page after ${finder}`, found);
    }
    await home();
  }
  await page.evaluate(() => window.web.event('btncustomer', 'click', ''));
  await page.waitForFunction(() => document.title.includes('Customers'), null, { timeout: 15000 });
  await idle(page);
  await sweepPage(page, `${user} customer page`, found);
  const first = page.locator('#qorcustlist .web-panel-item, #qorcustlist li, #qorcustlist [data-key]').first();
  if (await first.count()) {
    await first.click();
    await idle(page);
    for (const tab of ['Tasks', 'Sales Opportunities', 'Open Orders', 'Documents', 'Product Sales']) {
      await page.click(`text=${tab}`).catch(() => {});
      await idle(page);
    }
    await sweepPage(page, `${user} customer page, first customer, its tabs shown`, found);
  }
  return found;
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium' });
let failed = false;
try {
  for (const user of ['sales1', 'service1']) {
    const found = await sweepUser(browser, user);
    console.log(`${user}: ${found.hidden.size} hidden accounts`);
    for (const l of found.log) console.log('  ' + l);
    if (found.hits.length) {
      failed = true;
      console.log(`  ${found.hits.length} rows of hidden accounts:`);
      for (const h of found.hits.slice(0, 40)) console.log('    ' + h);
    } else {
      console.log('  no row of a hidden account');
    }
  }
} finally {
  await browser.close();
}
process.exit(failed ? 1 : 0);
