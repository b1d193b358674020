import { createPinia, setActivePinia } from "pinia";
import { signInMail } from "../helpers/mailSession";
import type { ZenroServer } from "../helpers/zenroServer";

type SettingsUser = {
  rules?: unknown[];
  accountACL?: Record<string, string>;
  fileShares?: unknown[];
  fileSubscriptions?: string[];
  sendAsAllowed?: string[];
  password: string;
  changePassword?: boolean;
};

/** Signs ann in with the given preferences and no rules, access lists or shares. */
export async function signInSettings(server: ZenroServer, prefs: Record<string, string> = {}) {
  setActivePinia(createPinia());
  const user = server.users.get("ann") as unknown as SettingsUser;
  Object.assign(user, { password: "ann-pass", changePassword: undefined, rules: [] });
  user.accountACL = {};
  user.fileShares = [];
  user.fileSubscriptions = [];
  user.sendAsAllowed = [];
  return signInMail(server, { prefs });
}

export const settingsUser = (server: ZenroServer, name = "ann") =>
  server.users.get(name) as unknown as SettingsUser;

/** The raw content of the last request element of `op` posted, "" when it was empty. */
export function lastBody(server: ZenroServer, op: string): string {
  const bodies = server.syncBodies().filter((b) => b.includes(`<${op} `));
  const body = bodies.at(-1);
  if (body === undefined) throw new Error(`no ${op} sent`);
  const open = new RegExp(`<${op} [^>]*?(/?)>`).exec(body)!;
  if (open[1] === "/") return "";
  const start = open.index + open[0].length;
  return body.slice(start, body.lastIndexOf(`</${op}>`));
}
