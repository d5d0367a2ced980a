// node bench.js <system.json>
// Times kiwi on one layout system the way bench/bench_layout_solver.cpp times ours:
//   first solve: a new solver, every step of the system (adds, edits, suggestions, a read);
//   constant change: one suggestValue on the "change" variable plus updateVariables.
// The system file is a system (see system.js) with "change": {"variable": v, "values": [a, b]}.
// Prints {"firstSolveMs": ..., "constantChangeUs": ...} on stdout.
import { readFileSync } from 'node:fs'
import { kiwi, makeConstraints, makeVariables, play } from './system.js'

const file = process.argv[2]
if (!file) {
  console.error('usage: node bench.js <system.json>')
  process.exit(2)
}
const system = JSON.parse(readFileSync(file, 'utf8'))
const vars = makeVariables(system)
const constraints = makeConstraints(system, vars)
const now = () => Number(process.hrtime.bigint()) / 1e6

// Repeats `body` until `seconds` have passed (at least `minRuns` times); returns ms per run.
function time(body, seconds, minRuns) {
  let runs = 0
  const start = now()
  let elapsed = 0
  while (runs < minRuns || elapsed < seconds * 1000) {
    body(runs)
    ++runs
    elapsed = now() - start
  }
  return elapsed / runs
}

const firstSolve = () => play(system, new kiwi.Solver(), vars, constraints)
time(firstSolve, 1, 5) // warm-up: let the JIT settle
const firstSolveMs = time(firstSolve, 2, 5)

const solver = new kiwi.Solver()
play(system, solver, vars, constraints)
const target = vars[system.change.variable]
const values = system.change.values
const change = (i) => {
  solver.suggestValue(target, values[i % values.length])
  solver.updateVariables()
}
time(change, 0.5, 100)
const constantChangeUs = time(change, 1, 100) * 1000

console.log(JSON.stringify({ firstSolveMs, constantChangeUs }))
