// Mail rules of the test server, kept on the user object as `rules`: ruleSet
// adds or replaces a rule of a type by name (its body as sent), ruleList
// answers the rules of a type, ruleRemove drops one (a missing rule is an
// error).

import { decodeEntities, element, serializeXml } from "./xml.mjs";

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {{ type: string, name: string, priority: string, body: string }} StoredRule
 */

/** Rule switches, merged into the server's. */
export function ruleSwitches() {
  return {
    ruleListTag: "rule", // tag of the ruleList answers ("rule", or another carrying a name)
  };
}

/**
 * @param {string} id
 * @param {Record<string, string>} [extra]
 */
const reply = (id, extra = {}) => element("response", { id, ...extra });

/** @param {{ switches: ReturnType<typeof ruleSwitches> }} server */
export function createRules({ switches }) {
  /**
   * @param {import("./server.mjs").User} user
   * @returns {StoredRule[]}
   */
  const rulesOf = (user) => (user.rules ??= []);

  /** @type {Record<string, Handler>} */
  const handlers = {
    ruleSet: ({ id, item, user }) => {
      const { type = "", name = "", priority = "0" } = item.attrs;
      if (!type || !name) return reply(id, { errorText: "rule type and name are required" });
      if (!/^-?\d+$/.test(priority)) return reply(id, { errorText: "bad rule priority" });
      const body = item.children.map(serializeXml).join("");
      const rules = rulesOf(user).filter((r) => r.type !== type || r.name !== name);
      rules.push({ type, name, priority, body });
      user.rules = rules;
      return reply(id);
    },

    ruleList: ({ id, item, user }) => {
      const type = item.attrs.type ?? "";
      const tag = switches.ruleListTag;
      const entries = rulesOf(user)
        .filter((r) => !type || r.type === type)
        .map((r) => {
          const attrs = { id, type: r.type, name: r.name, priority: r.priority };
          if (tag === "rule") return element("rule", attrs, r.body);
          // The other shape carries the comment as an attribute and no body.
          const comment = /<comment>([^<]*)<\/comment>/.exec(r.body)?.[1];
          return element(tag, { ...attrs, comment: comment && decodeEntities(comment) });
        });
      return entries.join("") || reply(id);
    },

    ruleRemove: ({ id, item, user }) => {
      const { type = "", name = "" } = item.attrs;
      const rules = rulesOf(user);
      if (!rules.some((r) => r.type === type && r.name === name))
        return reply(id, { errorText: `rule ${name} does not exist` });
      user.rules = rules.filter((r) => r.type !== type || r.name !== name);
      return reply(id);
    },
  };

  return { handlers };
}
