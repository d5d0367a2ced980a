// node bench.js <system.json>
// Times kiwi on one layout system the way bench/bench_layout_solver.cpp times ours:
//   first solve: a new solver, every step of the system (adds, edits, suggestions, a read);
//   constant change: one suggestValue on the "change" variable plus updateVariables.
// The system file is a system (see system.js) with "change": {"variable": v, "values": [a, b]}.
// Prints {"firstSolveMs": ..., "constantChangeUs": ...} on stdout.
//
// node bench.js <system.json> --serve: for a comparison taking turns with ours. Prints {"ready":true},
// then answers each stdin line "first S" with {"firstSolveMs"} and "change S" with
// {"constantChangeUs"}, each timed over S seconds.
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
if (process.argv[3] === '--serve') serve()
else once()

function serve () {
  const solver = new kiwi.Solver()
  play(system, solver, vars, constraints)
  const target = vars[system.change.variable]
  const values = system.change.values
  const change = (i) => {
    solver.suggestValue(target, values[i % values.length])
    solver.updateVariables()
  }
  let buffered = ''
  process.stdin.setEncoding('utf8')
  process.stdin.on('data', (chunk) => {
    buffered += chunk
    let at
    while ((at = buffered.indexOf('\n')) >= 0) {
      const [what, seconds] = buffered.slice(0, at).split(' ')
      buffered = buffered.slice(at + 1)
      if (what === 'first') console.log(JSON.stringify({ firstSolveMs: time(firstSolve, Number(seconds), 3) }))
      else console.log(JSON.stringify({ constantChangeUs: time(change, Number(seconds), 100) * 1000 }))
    }
  })
  process.stdin.on('end', () => process.exit(0))
  console.log(JSON.stringify({ ready: true }))
}

function once () {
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
}
