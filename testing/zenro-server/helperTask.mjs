// The parameter of a helper program's taskStart: the JSON object of its
// `param` child when the program is the one named and switched on and the
// object asks for the command; null otherwise (another handler's task).

/**
 * @param {import("./xml.mjs").XmlElement} item
 * @param {{ taskPrograms: string[] }} switches
 * @param {string} program
 * @param {string} command
 * @returns {Record<string, unknown> | null}
 */
export function helperTaskParam(item, switches, program, command) {
  if (item.attrs.programName !== program || !switches.taskPrograms.includes(program)) return null;
  /** @type {unknown} */
  let parsed;
  try {
    parsed = JSON.parse(item.children.find((c) => c.tag === "param")?.text ?? "");
  } catch {
    return null;
  }
  const param = /** @type {Record<string, unknown> | null} */ (parsed);
  return param?.command === command ? param : null;
}
