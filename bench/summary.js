'use strict';

// Collects one bench run into a single summary: every benchmark's time and counters from Google
// Benchmark's JSON output (<program>.json), and the figures programs add themselves
// (<program>.figures.jsonl). Prints a JSON array of {name, value, unit, ratio}.
//   node bench/summary.js DIR > bench-summary.json

const fs = require('fs');
const path = require('path');

const dir = process.argv[2];
if (!dir) {
  process.stderr.write('usage: node bench/summary.js DIR\n');
  process.exit(64);
}

const STANDARD = new Set(['name', 'family_index', 'per_family_instance_index', 'run_name', 'run_type', 'repetitions',
  'repetition_index', 'threads', 'iterations', 'real_time', 'cpu_time', 'time_unit', 'aggregate_name', 'aggregate_unit',
  'label', 'error_occurred', 'error_message']);

const figures = [];

function fromBenchmarkJSON(program, file) {
  // Google Benchmark writes a counter that is not a number as a bare NaN or Infinity, which JSON has
  // not: read those as null rather than lose the program's whole report.
  const text = fs.readFileSync(file, 'utf8').replace(/(:\s*)-?(nan|infinity|inf)\b/gi, '$1null');
  const report = JSON.parse(text);
  // Per benchmark: the median where repetitions were aggregated, else the best repetition (other load
  // on the machine only ever adds time).
  const chosen = new Map();
  for (const b of report.benchmarks || []) {
    if (b.error_occurred) {
      chosen.set(b.run_name, { skipped: b.error_message || 'error' });
      continue;
    }
    if (b.run_type === 'aggregate' && b.aggregate_name !== 'median') continue;
    const current = chosen.get(b.run_name);
    const isMedian = b.run_type === 'aggregate';
    if (!current || current.skipped || (isMedian && !current.isMedian) ||
        (!current.isMedian && !isMedian && b.real_time < current.b.real_time)) {
      chosen.set(b.run_name, { b, isMedian });
    }
  }
  for (const [runName, c] of chosen) {
    const name = `${program}/${runName}`;
    if (c.skipped) {
      figures.push({ name, value: null, unit: null, ratio: null, skipped: c.skipped });
      continue;
    }
    figures.push({ name, value: c.b.real_time, unit: c.b.time_unit, ratio: null });
    for (const [key, value] of Object.entries(c.b)) {
      if (STANDARD.has(key) || typeof value !== 'number') continue;
      const isRatio = /ratio/i.test(key);
      const unit = isRatio ? 'x' : /_per_s$|per_second$/.test(key) ? '1/s' : '';
      figures.push({ name: `${name}/${key}`, value, unit, ratio: isRatio ? value : null });
    }
  }
}

for (const entry of fs.readdirSync(dir).sort()) {
  const file = path.join(dir, entry);
  if (entry.endsWith('.figures.jsonl')) {
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
      if (line.trim()) figures.push(JSON.parse(line));
    }
  } else if (entry.endsWith('.json')) {
    try {
      fromBenchmarkJSON(entry.replace(/\.json$/, ''), file);
    } catch (e) {
      figures.push({ name: entry.replace(/\.json$/, ''), value: null, unit: null, ratio: null, skipped: `unreadable output: ${e.message}` });
    }
  }
}

process.stdout.write(`${JSON.stringify(figures, null, 1)}\n`);
