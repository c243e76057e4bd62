#!/usr/bin/env node
// inventory-totals: reads a CSV of inventory items and prints the stock value
// per category and in total.
//
//   node cli.js [--json] [FILE]        (reads standard input when FILE is absent or "-")
//
// The CSV has a header line naming its columns; the columns used are
// "sku", "name", "category" (optional), "quantity" and "unit_price".
// Fields may be quoted with double quotes; a doubled quote inside a quoted
// field stands for one quote. Blank lines are skipped.
// Exit codes: 0 on success, 1 on a read or format error, 2 on a usage error.
'use strict';

const fs = require('fs');

const USAGE = 'usage: inventory-totals [--json] [FILE]\n';

// Splits CSV text into rows of fields (RFC 4180, with LF or CRLF line ends).
function parseCsv(text) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  let i = 0;
  if (text.charCodeAt(0) === 0xfeff) i = 1; // byte order mark
  for (; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i++;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c === '"' && field === '') {
      quoted = true;
    } else if (c === ',') {
      row.push(field);
      field = '';
    } else if (c === '\n' || c === '\r') {
      if (c === '\r' && text[i + 1] === '\n') i++;
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
    } else {
      field += c;
    }
  }
  if (quoted) throw new Error('unterminated quoted field at end of input');
  if (field !== '' || row.length > 0) {
    row.push(field);
    rows.push(row);
  }
  return rows.filter((r) => !(r.length === 1 && r[0].trim() === ''));
}

// Amounts are kept in hundredths to avoid binary rounding in the sums.
function toCents(text, line) {
  const m = /^\s*(\d+)(?:\.(\d{1,2}))?\s*$/.exec(text);
  if (!m) throw new Error(`line ${line}: unit_price "${text}" is not an amount`);
  return Number(m[1]) * 100 + Number((m[2] || '0').padEnd(2, '0'));
}

function toQuantity(text, line) {
  if (!/^\s*\d+\s*$/.test(text)) {
    throw new Error(`line ${line}: quantity "${text}" is not a whole number`);
  }
  return Number(text);
}

function formatCents(cents) {
  const whole = Math.floor(cents / 100).toString().replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return `${whole}.${String(cents % 100).padStart(2, '0')}`;
}

// Reads the rows into items and sums them; throws on a malformed row.
function totals(rows) {
  if (rows.length === 0) throw new Error('empty input: no header line');
  const header = rows[0].map((h) => h.trim().toLowerCase());
  const col = (name, required) => {
    const at = header.indexOf(name);
    if (at < 0 && required) throw new Error(`header has no "${name}" column`);
    return at;
  };
  const sku = col('sku', true);
  const name = col('name', true);
  const category = col('category', false);
  const quantity = col('quantity', true);
  const price = col('unit_price', true);

  const seen = new Set();
  const byCategory = new Map();
  const result = { items: 0, units: 0, valueCents: 0, categories: [] };
  for (let r = 1; r < rows.length; r++) {
    const row = rows[r];
    const line = r + 1;
    if (row.length !== header.length) {
      throw new Error(`line ${line}: ${row.length} fields, the header has ${header.length}`);
    }
    const id = row[sku].trim();
    if (id === '') throw new Error(`line ${line}: empty sku`);
    if (seen.has(id)) throw new Error(`line ${line}: sku ${id} appears twice`);
    seen.add(id);
    if (row[name].trim() === '') throw new Error(`line ${line}: item ${id} has no name`);
    const units = toQuantity(row[quantity], line);
    const value = units * toCents(row[price], line);
    const key = category >= 0 && row[category].trim() !== '' ? row[category].trim() : '(none)';
    const sum = byCategory.get(key) || { category: key, items: 0, units: 0, valueCents: 0 };
    sum.items += 1;
    sum.units += units;
    sum.valueCents += value;
    byCategory.set(key, sum);
    result.items += 1;
    result.units += units;
    result.valueCents += value;
  }
  result.categories = [...byCategory.values()].sort((a, b) =>
    a.category < b.category ? -1 : a.category > b.category ? 1 : 0);
  return result;
}

function report(result) {
  const lines = [];
  const width = Math.max(8, ...result.categories.map((c) => c.category.length));
  const row = (label, items, units, cents) =>
    `${label.padEnd(width)}  ${String(items).padStart(6)}  ${String(units).padStart(8)}  ` +
    `${formatCents(cents).padStart(14)}`;
  lines.push(`${'category'.padEnd(width)}  ${'items'.padStart(6)}  ${'units'.padStart(8)}  ` +
    `${'value'.padStart(14)}`);
  for (const c of result.categories) lines.push(row(c.category, c.items, c.units, c.valueCents));
  lines.push('-'.repeat(width + 34));
  lines.push(row('total', result.items, result.units, result.valueCents));
  return lines.join('\n') + '\n';
}

function main(argv) {
  let json = false;
  const files = [];
  for (const arg of argv) {
    if (arg === '--json') json = true;
    else if (arg === '-h' || arg === '--help') {
      process.stdout.write(USAGE);
      return 0;
    } else if (arg.startsWith('--')) {
      process.stderr.write(`inventory-totals: unknown option ${arg}\n${USAGE}`);
      return 2;
    } else files.push(arg);
  }
  if (files.length > 1) {
    process.stderr.write(USAGE);
    return 2;
  }
  const source = files.length === 0 || files[0] === '-' ? 0 : files[0];
  try {
    const result = totals(parseCsv(fs.readFileSync(source, 'utf8')));
    if (json) {
      process.stdout.write(JSON.stringify(result, null, 2) + '\n');
    } else {
      process.stdout.write(report(result));
    }
    return 0;
  } catch (err) {
    process.stderr.write(`inventory-totals: ${err.message}\n`);
    return 1;
  }
}

if (require.main === module) process.exitCode = main(process.argv.slice(2));

module.exports = { parseCsv, totals, report, formatCents };
