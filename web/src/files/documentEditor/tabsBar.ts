// The bar of minimised windows: editors first, then minimised composers.
import { watch } from "vue";
import { t } from "../../app/i18n/runtime";
import { escapeXml } from "../../core/xml";
import { closeComposer, composers, restoreComposer } from "../../mail/compose/registry";
import { getExtension, getFileIconColors } from "../fileTypes";
import { minimizedTabs } from "./sessionState";

export interface TabActions {
  restore(id: string): void;
  close(id: string): void;
}

let bar: HTMLElement | null = null;

function composerLabel(title: string, subject: string, to: string[]): string {
  const translated = t(title);
  const windowTitle = translated && translated !== title ? translated : "New Message";
  return `${windowTitle}: ${subject || to[0] || "No subject"}`;
}

function editorTab(id: string, title: string): string {
  const [light, , dark] = getFileIconColors(title);
  const letters = escapeXml(getExtension(title).slice(0, 4).toUpperCase());
  return (
    `<div class="collabora-tab" data-kind="editor" data-id="${escapeXml(id)}">` +
    `<span class="collabora-tab-icon" style="background:linear-gradient(${light},${dark})">${letters}</span>` +
    `<span class="collabora-tab-title">${escapeXml(title)}</span>` +
    `<button type="button" class="collabora-tab-close">×</button></div>`
  );
}

function composerTab(id: string, label: string): string {
  return (
    `<div class="collabora-tab" data-kind="composer" data-id="${escapeXml(id)}">` +
    `<span>✉</span><span class="collabora-tab-title">${escapeXml(label)}</span>` +
    `<button type="button" class="collabora-tab-close">×</button></div>`
  );
}

export function renderTabsBar(): void {
  if (!bar) return;
  bar.innerHTML =
    minimizedTabs.map((tab) => editorTab(tab.id, tab.title)).join("") +
    composers
      .filter((c) => c.isMinimized)
      .map((c) => composerTab(c.id, composerLabel(c.title, c.draft.subject, c.draft.to)))
      .join("");
}

/** Adds the bar to the page once; it follows the composer windows from then on. */
export function installTabsBar(actions: TabActions): void {
  if (bar) {
    if (!bar.isConnected) document.body.appendChild(bar);
    return;
  }
  bar = document.createElement("div");
  bar.className = "collabora-tabs";
  document.body.appendChild(bar);
  bar.addEventListener("click", (event) => {
    const target = event.target as HTMLElement;
    const tab = target.closest<HTMLElement>(".collabora-tab");
    if (!tab) return;
    const id = tab.dataset.id ?? "";
    const closing = target.closest(".collabora-tab-close") !== null;
    if (tab.dataset.kind === "composer") {
      if (closing) closeComposer(id);
      else restoreComposer(id);
    } else if (closing) actions.close(id);
    else actions.restore(id);
  });
  watch(
    () => composers.map((c) => [c.id, c.isMinimized, c.title, c.draft.subject, c.draft.to[0]]),
    renderTabsBar,
  );
  renderTabsBar();
}
