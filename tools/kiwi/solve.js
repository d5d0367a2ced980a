// node solve.js <systems.json> <results.json>
// Solves every system with kiwi; writes {"results": [reads | {"error": message}]}.
import { readFileSync, writeFileSync } from 'node:fs'
import { kiwi, makeConstraints, makeVariables, play } from './system.js'

const [input, output] = process.argv.slice(2)
if (!input || !output) {
  console.error('usage: node solve.js <systems.json> <results.json>')
  process.exit(2)
}
const { systems } = JSON.parse(readFileSync(input, 'utf8'))
const results = systems.map((system) => {
  try {
    const vars = makeVariables(system)
    return play(system, new kiwi.Solver(), vars, makeConstraints(system, vars))
  } catch (e) {
    return { error: String(e && e.message ? e.message : e) }
  }
})
writeFileSync(output, JSON.stringify({ results }))
