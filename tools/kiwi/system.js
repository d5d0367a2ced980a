// Reads the layout systems our C++ tests and benchmark write and plays them on kiwi.
//
// A system: { "variables": n,
//             "constraints": [{ "terms": [[coefficient, variableIndex], ...], "constant": c,
//                               "op": "le" | "eq" | "ge", "weight": w | null (required) }],
//             "steps": [["add", i], ["remove", i], ["edit", v, weight], ["unedit", v],
//                       ["suggest", v, value], ["read"]] }
import * as kiwi from '@lume/kiwi'

const operators = { le: kiwi.Operator.Le, eq: kiwi.Operator.Eq, ge: kiwi.Operator.Ge }

export function makeVariables(system) {
  return Array.from({ length: system.variables }, (_, i) => new kiwi.Variable(`v${i}`))
}

export function makeConstraints(system, vars) {
  return system.constraints.map((c) => {
    const expr = new kiwi.Expression(...c.terms.map(([k, v]) => [k, vars[v]]), c.constant)
    const strength = c.weight === null ? kiwi.Strength.required : c.weight
    return new kiwi.Constraint(expr, operators[c.op], undefined, strength)
  })
}

// Plays the steps; returns the variable values at each "read".
export function play(system, solver, vars, constraints) {
  const reads = []
  for (const step of system.steps) {
    switch (step[0]) {
      case 'add': solver.addConstraint(constraints[step[1]]); break
      case 'remove': solver.removeConstraint(constraints[step[1]]); break
      case 'edit': solver.addEditVariable(vars[step[1]], step[2]); break
      case 'unedit': solver.removeEditVariable(vars[step[1]]); break
      case 'suggest': solver.suggestValue(vars[step[1]], step[2]); break
      case 'read':
        solver.updateVariables()
        reads.push(vars.map((v) => v.value()))
        break
      default: throw new Error(`unknown step ${step[0]}`)
    }
  }
  return reads
}

export { kiwi }
