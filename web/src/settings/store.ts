// The settings store: the editable copy of the server preferences for the
// settings page, and the settings that are server requests: changed
// preferences, signatures, vacation and forwarding rules, mail rules, the
// account access list and the password change.
import { defineStore } from "pinia";
import { computed, ref } from "vue";
import { getZENROClient } from "../core/client";
import { registerCleanup } from "../core/cleanup";
import { getErrorMessage } from "../core/errors";
import {
  getPrefs,
  readPrefs,
  updateCachedPref,
  type PrefsMap,
  type Signature,
} from "../core/prefs";
import { escapeXml, type ZENROElement } from "../core/xml";
import { sendPrefs, storePrefs } from "./prefsStore";
import {
  forwardingRuleBody,
  ruleBody,
  vacationRuleBody,
  type ForwardingOptions,
  type MailRule,
  type VacationOptions,
} from "./ruleBodies";

export type { ForwardingOptions, MailRule, VacationOptions } from "./ruleBodies";

export interface AclEntry {
  pattern: string;
  rights: string;
}

const MAIL_IN = "mailIn";
const yesNo = (on: boolean) => (on ? "YES" : "NO");

function readSignatures(value: unknown): Signature[] {
  if (typeof value !== "string" || value === "") return [];
  try {
    const list: unknown = JSON.parse(value);
    return Array.isArray(list) ? (list as Signature[]) : [];
  } catch {
    return [];
  }
}

/** A listed rule: the list carries no conditions or actions. */
function ruleFromElement(el: ZENROElement): MailRule {
  const priority = Number.parseInt(typeof el.priority === "string" ? el.priority : "", 10);
  const commentChild = el._children?.find((c) => c._tagName === "comment")?._text;
  return {
    name: el.name as string,
    type: MAIL_IN,
    priority: Number.isFinite(priority) ? priority : 0,
    comment: typeof el.comment === "string" ? el.comment : (commentChild ?? ""),
    conditions: [],
    actions: [],
  };
}

async function timed<T>(step: string, work: () => Promise<T>): Promise<T> {
  const started = performance.now();
  try {
    return await work();
  } finally {
    console.log(`[SETTINGS-PERF] ${step}: ${Math.round(performance.now() - started)}ms`);
  }
}

export const useSettingsStore = defineStore("settings", () => {
  const prefs = ref<PrefsMap | null>(null);
  const signatures = ref<Signature[]>([]);
  const rules = ref<MailRule[]>([]);
  const acl = ref<AclEntry[]>([]);
  const sessions = ref<unknown[]>([]);
  const loading = ref(false);
  const saving = ref(false);
  const error = ref<string | null>(null);
  // Insertion order is the order of change, which the store body keeps.
  const changedFields = ref(new Set<string>());
  const hasChanges = computed(() => changedFields.value.size > 0);
  // The cached values before the first unsaved change, which a discard puts back.
  let unsaved = new Map<string, unknown>();

  /** Records a failure: the error text, else the fallback. */
  function fail(err: unknown, fallback: string): false {
    error.value = getErrorMessage(err, fallback);
    console.error("[Settings]", fallback + ":", err);
    return false;
  }

  async function loadSettings(): Promise<void> {
    loading.value = true;
    error.value = null;
    try {
      const map = await timed("readPrefs", readPrefs);
      prefs.value = { ...map };
      signatures.value = readSignatures(map.NorvaSignatures);
      await timed("rules and access list", () => Promise.all([loadRules(), loadACL()]));
      changedFields.value = new Set();
      unsaved = new Map();
    } catch (err) {
      fail(err, "Failed to load settings");
    } finally {
      loading.value = false;
    }
  }

  function markChanged(name: string): void {
    changedFields.value.add(name);
  }

  function updatePref(name: string, value: unknown): void {
    prefs.value ??= { ...getPrefs() };
    if (!unsaved.has(name)) unsaved.set(name, getPrefs()[name]);
    prefs.value[name] = value;
    markChanged(name);
    updateCachedPref(name, value);
  }

  async function savePrefs(): Promise<boolean> {
    if (!prefs.value || changedFields.value.size === 0) return true;
    const current = prefs.value;
    const names = [...changedFields.value];
    saving.value = true;
    error.value = null;
    try {
      await sendPrefs(names.map((name) => [name, current[name]]));
      // Changes made while the request ran stay marked.
      for (const name of names) {
        changedFields.value.delete(name);
        unsaved.delete(name);
      }
      return true;
    } catch (err) {
      return fail(err, "Failed to save settings");
    } finally {
      saving.value = false;
    }
  }

  async function saveSignatures(list: Signature[]): Promise<boolean> {
    const json = JSON.stringify(list);
    try {
      await storePrefs([["NorvaSignatures", json]]);
      signatures.value = list;
      if (prefs.value) prefs.value.NorvaSignatures = json;
      return true;
    } catch (err) {
      return fail(err, "Failed to save signatures");
    }
  }

  async function changePassword(
    current: string,
    next: string,
  ): Promise<{ success: boolean; error?: string }> {
    try {
      await getZENROClient().request("passwordModify", {
        oldPassword: current,
        newPassword: next,
      });
      return { success: true };
    } catch (err) {
      // The error text only: the request, which holds both passwords, is never logged.
      return { success: false, error: getErrorMessage(err, "Failed to change password") };
    }
  }

  /** Sets the local copy of preferences the server rules stand for. */
  function setLocal(name: string, value: string): void {
    if (prefs.value) prefs.value[name] = value;
    updateCachedPref(name, value);
  }

  const setRule = (name: string, priority: string, body?: string) =>
    getZENROClient().request("ruleSet", { type: MAIL_IN, name, priority, body });

  async function setVacation(
    enabled: boolean,
    message: string,
    options: VacationOptions = {},
  ): Promise<boolean> {
    try {
      if (enabled) await setRule("#Vacation", "2", vacationRuleBody(message, options));
      else await setRule("#Vacation", "0");
    } catch (err) {
      return fail(err, "Failed to set vacation");
    }
    setLocal("FakeVacationMessage", yesNo(enabled));
    setLocal("VacationMessageText", message);
    if (options.startDate !== undefined) setLocal("vacation_starts", options.startDate);
    if (options.endDate !== undefined) setLocal("vacation_ends", options.endDate);
    if (options.notifyEnabled !== undefined)
      setLocal("FakeVacationNotify", yesNo(options.notifyEnabled));
    if (options.notifyAddresses !== undefined)
      setLocal("VacationNotifyText", options.notifyAddresses);
    return true;
  }

  async function setForwarding(options: ForwardingOptions): Promise<boolean> {
    const address = options.redirectTo.trim();
    try {
      if (options.enabled && address) {
        await setRule("#Redirect", "1", forwardingRuleBody({ ...options, redirectTo: address }));
      } else {
        // No rule to remove is as good as removed.
        await getZENROClient()
          .request("ruleRemove", { type: MAIL_IN, name: "#Redirect" })
          .catch((err: unknown) => console.warn("[Settings] no forwarding rule removed:", err));
      }
    } catch (err) {
      return fail(err, "Failed to set forwarding");
    }
    setLocal("redirectAll", yesNo(options.enabled));
    setLocal("RedirectTo", address);
    setLocal("keepACopy", yesNo(options.keepCopy));
    setLocal("isHuman", yesNo(options.humanOnly));
    return true;
  }

  async function loadRules(): Promise<void> {
    try {
      const { data } = await getZENROClient().request("ruleList", { type: MAIL_IN });
      // Rules come as `rule` elements or as other elements that carry a name.
      rules.value = data.filter((el) => typeof el.name === "string").map(ruleFromElement);
    } catch (err) {
      console.warn("[Settings] rules not loaded:", err);
    }
  }

  async function saveRule(rule: MailRule): Promise<boolean> {
    try {
      await getZENROClient().request("ruleSet", {
        type: rule.type,
        name: rule.name,
        priority: String(rule.priority),
        body: ruleBody(rule),
      });
    } catch (err) {
      return fail(err, "Failed to save rule");
    }
    await loadRules();
    return true;
  }

  async function deleteRule(name: string, type: string): Promise<boolean> {
    try {
      await getZENROClient().request("ruleRemove", { type, name });
      rules.value = rules.value.filter((r) => r.name !== name || r.type !== type);
      return true;
    } catch (err) {
      return fail(err, "Failed to delete rule");
    }
  }

  async function loadACL(): Promise<void> {
    try {
      const { data } = await getZENROClient().request("accountACLList");
      acl.value = (data[0]?._children ?? [])
        .filter((el) => el._tagName === "aclElem" && typeof el.pattern === "string")
        .map((el) => ({ pattern: el.pattern as string, rights: el._text ?? "" }));
    } catch (err) {
      console.warn("[Settings] account access list not loaded:", err);
    }
  }

  async function updateACL(pattern: string, rights: string, mode: string): Promise<boolean> {
    const body =
      `<aclElem pattern="${escapeXml(pattern)}" mode="${escapeXml(mode)}">` +
      `${escapeXml(rights)}</aclElem>`;
    try {
      await getZENROClient().request("accountACLUpdate", { body });
    } catch (err) {
      return fail(err, "Failed to update ACL");
    }
    await loadACL();
    return true;
  }

  function discardChanges(): void {
    // The edits reached the cached preferences at once; they leave them too.
    for (const [name, value] of unsaved) updateCachedPref(name, value);
    unsaved = new Map();
    changedFields.value = new Set();
    prefs.value = { ...getPrefs() };
  }

  function $reset(): void {
    prefs.value = null;
    signatures.value = [];
    rules.value = [];
    acl.value = [];
    sessions.value = [];
    loading.value = false;
    saving.value = false;
    error.value = null;
    changedFields.value = new Set();
    unsaved = new Map();
  }

  return {
    prefs,
    signatures,
    rules,
    acl,
    sessions,
    loading,
    saving,
    error,
    changedFields,
    hasChanges,
    loadSettings,
    updatePref,
    markChanged,
    savePrefs,
    saveSignatures,
    changePassword,
    setVacation,
    setForwarding,
    saveRule,
    deleteRule,
    loadRules,
    loadACL,
    updateACL,
    discardChanges,
    $reset,
  };
});

registerCleanup("settingsStore", () => useSettingsStore().$reset());
