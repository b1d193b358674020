// The bodies of the server rules the settings write: a mail rule as edited,
// the vacation auto-reply "#Vacation" and the forwarding rule "#Redirect".
import { escapeXml } from "../core/xml";

export interface RuleCondition {
  opCode: string;
  operator: string;
  value?: string;
}

export interface RuleAction {
  opCode: string;
  value?: string;
}

export interface MailRule {
  name: string;
  type: string;
  priority: number;
  comment?: string;
  conditions: RuleCondition[];
  actions: RuleAction[];
}

export interface VacationOptions {
  /** "YYYY-MM-DD". */
  startDate?: string;
  /** "YYYY-MM-DD". */
  endDate?: string;
  notifyEnabled?: boolean;
  notifyAddresses?: string;
}

export interface ForwardingOptions {
  enabled: boolean;
  redirectTo: string;
  keepCopy: boolean;
  humanOnly: boolean;
}

const comment = (text: string) => `<comment>${escapeXml(text)}</comment>`;

function condition(opCode: string, operator: string, value = ""): string {
  const attrs = `opCode="${escapeXml(opCode)}" operator="${escapeXml(operator)}"`;
  return value
    ? `<condition ${attrs}>${escapeXml(value)}</condition>`
    : `<condition ${attrs}></condition>`;
}

const action = (opCode: string, value = "") =>
  `<action opCode="${escapeXml(opCode)}">${escapeXml(value)}</action>`;

/** A rule as edited: its comment, conditions and actions. */
export function ruleBody(rule: Pick<MailRule, "comment" | "conditions" | "actions">): string {
  return (
    (rule.comment ? comment(rule.comment) : "") +
    rule.conditions.map((c) => condition(c.opCode, c.operator, c.value)).join("") +
    rule.actions.map((a) => action(a.opCode, a.value)).join("")
  );
}

const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** "YYYY-MM-DD" as "YYYYMMDD", moved by whole calendar days; null when not a date. */
export function compactDate(date: string, days = 0): string | null {
  const match = DATE.exec(date);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  // Calendar arithmetic in UTC: the local zone never moves the day.
  const given = new Date(Date.UTC(year, month - 1, day));
  if (given.getUTCMonth() !== month - 1 || given.getUTCDate() !== day) return null;
  const at = new Date(Date.UTC(year, month - 1, day + days));
  const pad = (n: number, width: number) => String(n).padStart(width, "0");
  return pad(at.getUTCFullYear(), 4) + pad(at.getUTCMonth() + 1, 2) + pad(at.getUTCDate(), 2);
}

/** The body of the enabled vacation rule; throws on a date that does not read. */
export function vacationRuleBody(message: string, options: VacationOptions): string {
  const notify = Boolean(options.notifyEnabled && options.notifyAddresses?.trim());
  let body = comment("Vacation auto-reply");
  if (options.startDate) {
    const dayBefore = compactDate(options.startDate, -1);
    if (!dayBefore) throw new Error(`Invalid start date: ${options.startDate}`);
    body += condition("Current Date", "greater than", dayBefore);
  }
  if (options.endDate) {
    const end = compactDate(options.endDate);
    if (!end) throw new Error(`Invalid end date: ${options.endDate}`);
    body += condition("Current Date", "less than", end);
  }
  body += condition("Human Generated", "---");
  if (!notify) body += condition("From", "not in", "#RepliedAddresses");
  body += action("Reply with", message);
  body += notify
    ? action("Forward to", options.notifyAddresses)
    : `<action opCode="Remember 'From' in">RepliedAddresses</action>`;
  return body;
}

/** The body of the enabled forwarding rule. */
export function forwardingRuleBody(options: ForwardingOptions): string {
  return (
    comment("Forward incoming mail") +
    (options.humanOnly ? condition("Human Generated", "---") : "") +
    action("Forward to", options.redirectTo) +
    (options.keepCopy ? "" : action("Discard", "---"))
  );
}
