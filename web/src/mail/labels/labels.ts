// Message labels: the five built-in keywords and the user's own, with titles
// and colours kept in the server preference `MessageTags`.
import { ref, toRaw } from "vue";
import { currentLanguage, t, translationTables } from "../../app/i18n";
import { getZENROClient } from "../../core/client";
import { buildMessageTagsXml, parseMessageTagsXml } from "../../core/engine";
import { markMessages } from "../api/messageOps";
import { findPrefElement } from "./prefElement";

export interface EditableLabel {
  flag: string;
  title: string;
  color: string;
  /** False for the five built-ins. */
  editable: boolean;
}

export interface MessageLabel {
  id: string;
  name: string;
  flag: string;
  color: string;
  bgColor: string;
}

export interface LabelColor {
  name: string;
  color: string;
  background: string;
}

export const DEFAULT_LABEL_COLOR = "#4B5563";

const BUILT_INS = [
  { flag: "$Label1", key: "labels.important", name: "Important", color: "#DC2626" },
  { flag: "$Label2", key: "labels.work", name: "Work", color: "#EA580C" },
  { flag: "$Label3", key: "labels.personal", name: "Personal", color: "#16A34A" },
  { flag: "$Label4", key: "labels.toDo", name: "To Do", color: "#2563EB" },
  { flag: "$Label5", key: "labels.later", name: "Later", color: "#7C3AED" },
] as const;

/** The colours offered for labels. */
export const LABEL_COLORS: readonly LabelColor[] = [
  { name: "Red", color: "#DC2626", background: "#FEE2E2" },
  { name: "Orange", color: "#EA580C", background: "#FFEDD5" },
  { name: "Yellow", color: "#CA8A04", background: "#FEF9C3" },
  { name: "Green", color: "#16A34A", background: "#DCFCE7" },
  { name: "Teal", color: "#0D9488", background: "#CCFBF1" },
  { name: "Blue", color: "#2563EB", background: "#DBEAFE" },
  { name: "Indigo", color: "#4F46E5", background: "#E0E7FF" },
  { name: "Purple", color: "#7C3AED", background: "#EDE9FE" },
  { name: "Pink", color: "#DB2777", background: "#FCE7F3" },
  { name: "Gray", color: "#4B5563", background: "#F3F4F6" },
];

function translated(key: string, fallback: string): string {
  const text = t(key);
  return text && text !== key ? text : fallback;
}

/** The built-ins with their names in the current language. */
export function builtInLabels(): EditableLabel[] {
  return BUILT_INS.map((b) => ({
    flag: b.flag,
    title: translated(b.key, b.name),
    color: b.color,
    editable: false,
  }));
}

export function toMessageLabel(label: EditableLabel): MessageLabel {
  return {
    id: label.flag,
    name: label.title || label.flag,
    flag: label.flag,
    color: label.color,
    // The colour with an alpha of 0x20: a translucent tint of it.
    bgColor: label.color + "20",
  };
}

// The message list filters with this for every row: the built-ins are
// translated once per language table.
let builtInsCache: { table: unknown; labels: EditableLabel[] } | null = null;

function cachedBuiltIns(): EditableLabel[] {
  const table = toRaw(translationTables).get(toRaw(currentLanguage).value);
  if (!builtInsCache || builtInsCache.table !== table) {
    builtInsCache = { table, labels: builtInLabels() };
  }
  return builtInsCache.labels;
}

function flagList(flags: readonly string[] | string): readonly string[] {
  if (typeof flags !== "string") return flags;
  return flags
    .replace(/[()]/g, "")
    .split(",")
    .map((f) => f.trim());
}

/**
 * The labels among a message's flags, built-ins first; a custom entry
 * replaces the built-in of its flag. A flags text is "(a,b)" or "a,b".
 */
export function getLabelsFromFlags(
  flags: readonly string[] | string,
  custom: readonly EditableLabel[] = [],
): MessageLabel[] {
  const list = flagList(flags);
  if (list.length === 0) return [];
  // A message has few flags: scanning them beats building a set per row.
  const found = new Map<string, EditableLabel>();
  for (const label of cachedBuiltIns()) if (list.includes(label.flag)) found.set(label.flag, label);
  for (const label of custom) if (list.includes(label.flag)) found.set(label.flag, label);
  return Array.from(found.values(), toMessageLabel);
}

// ---- the user's list

const labels = ref<EditableLabel[]>(builtInLabels());
const loaded = ref(false);
const saving = ref(false);

async function loadLabels(): Promise<EditableLabel[]> {
  const list = builtInLabels();
  try {
    const { data } = await getZENROClient().request("prefsRead", { name: "MessageTags" });
    const element = findPrefElement(data, "MessageTags");
    const tags = element
      ? (parseMessageTagsXml(element) as Record<string, { title?: string; color?: string }>)
      : {};
    for (const [flag, tag] of Object.entries(tags)) {
      const builtIn = list.find((l) => l.flag === flag);
      if (builtIn) {
        if (tag.title) builtIn.title = tag.title;
        if (tag.color) builtIn.color = tag.color;
      } else if (flag !== "" && flag !== "null") {
        list.push({
          flag,
          title: tag.title ?? "",
          color: tag.color ?? DEFAULT_LABEL_COLOR,
          editable: true,
        });
      }
    }
    labels.value = list;
  } catch (err) {
    console.error("[Labels] Failed to load:", err);
    labels.value = builtInLabels();
  }
  loaded.value = true;
  return labels.value;
}

async function saveLabels(): Promise<boolean> {
  if (saving.value) return false;
  saving.value = true;
  try {
    const body = buildMessageTagsXml(labels.value) || "<MessageTags/>";
    await getZENROClient().request("prefsStore", { body });
    return true;
  } catch (err) {
    console.error("[Labels] Failed to save:", err);
    return false;
  } finally {
    saving.value = false;
  }
}

const getLabelByFlag = (flag: string): EditableLabel | undefined =>
  labels.value.find((l) => l.flag === flag);

function addLabel(): EditableLabel {
  let n = 1;
  while (getLabelByFlag(`$CustomLabel${n}`)) n += 1;
  const label = { flag: `$CustomLabel${n}`, title: "", color: DEFAULT_LABEL_COLOR, editable: true };
  labels.value.push(label);
  return label;
}

function removeLabel(flag: string): boolean {
  const index = labels.value.findIndex((l) => l.flag === flag);
  if (index < 0 || !labels.value[index].editable) return false;
  labels.value.splice(index, 1);
  return true;
}

function updateLabel(
  flag: string,
  changes: { title?: string; color?: string; flag?: string },
): boolean {
  const label = getLabelByFlag(flag);
  if (!label) return false;
  const newFlag = changes.flag;
  if (label.editable && newFlag !== undefined && newFlag !== flag) {
    if (getLabelByFlag(newFlag)) return false;
    label.flag = newFlag;
  }
  if (changes.title !== undefined) label.title = changes.title;
  if (changes.color !== undefined) label.color = changes.color;
  return true;
}

async function markOne(folder: string, uid: string, flag: string, clear: boolean) {
  try {
    await markMessages(folder, [uid], flag, clear ? "delete" : undefined);
    return true;
  } catch (err) {
    console.error(`[Labels] Failed to ${clear ? "clear" : "set"} ${flag}:`, err);
    return false;
  }
}

export function useLabels() {
  return {
    labels,
    loaded,
    saving,
    loadLabels,
    saveLabels,
    addLabel,
    removeLabel,
    updateLabel,
    toggleMessageLabel: (folder: string, uid: string, flag: string, remove: boolean) =>
      markOne(folder, uid, flag, remove),
    setMessageFlagged: (folder: string, uid: string, flagged: boolean) =>
      markOne(folder, uid, "Flagged", !flagged),
    getLabelByFlag,
    getLabelsForFlags: (flags: readonly string[] | string) =>
      getLabelsFromFlags(flags, labels.value),
    toMessageLabel,
  };
}
