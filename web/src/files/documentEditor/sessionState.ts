// The open editor sessions, the front one and the minimised tabs.
import { reactive } from "vue";

export interface WopiData {
  filePath: string;
  fileName: string;
  wopiSrc: string;
  collaboraEditorUrl: string;
  targetDirectory: string;
  originalFileName: string;
  originalFilePath: string;
  tempFilePath: string;
  originalLockToken: string | null;
  readOnly: boolean;
  isAttachment: boolean;
}

export interface EditorSession {
  id: string;
  wopiData: WopiData;
  overlay: HTMLElement;
  frame: HTMLIFrameElement;
  status: HTMLElement;
  isMinimized: boolean;
  collaboraReady: boolean;
  saveCallback: (() => void) | null;
  saveTimer: ReturnType<typeof setTimeout> | null;
  saveAsInProgress: boolean;
}

export interface MinimizedTab {
  id: string;
  title: string;
  type: "collabora";
}

export const sessions = new Map<string, EditorSession>();
export const minimizedTabs: MinimizedTab[] = reactive([]);
export const front = { id: "", z: 100_000 };

export function newSessionId(): string {
  return `cs-${Date.now()}-${Math.random().toString(36).slice(2, 11).padEnd(9, "0")}`;
}

export function tabTitle(data: WopiData): string {
  return data.fileName || data.originalFileName || "Document";
}
