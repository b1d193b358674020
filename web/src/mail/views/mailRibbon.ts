// The mail route's ribbon: its seven groups of buttons with their states,
// the folder title, and the selection steps behind "prev", "next" and the
// bulk delete.
import {
  ArrowDownUp,
  ChevronDown,
  ChevronUp,
  ChevronsDownUp,
  ChevronsUpDown,
  Copy,
  Eye,
  FileCode,
  FileDown,
  Filter,
  FolderInput,
  FolderPlus,
  Forward,
  Inbox,
  LayoutPanelLeft,
  Mail,
  MailOpen,
  Maximize2,
  MessagesSquare,
  MoreHorizontal,
  Paperclip,
  PenSquare,
  Printer,
  RefreshCw,
  Reply,
  ReplyAll,
  Search,
  Send,
  Share2,
  Star,
  Tag,
  Trash2,
  Users,
  CalendarPlus,
  X,
} from "lucide-vue-next";
import type { RibbonButton, RibbonGroup, useRibbonStore } from "../../app/ribbon/store";
import type { useComposeStore } from "../compose/store";
import type { ImapMailbox } from "../imap/types";
import type { EditableLabel } from "../labels";
import type { MailEntry, useMailStore } from "../store";

type MailStore = ReturnType<typeof useMailStore>;

export interface MailRibbonContext {
  mail: MailStore;
  ribbon: ReturnType<typeof useRibbonStore>;
  compose: ReturnType<typeof useComposeStore>;
  labels: readonly EditableLabel[];
  imapMode: boolean;
  title: string;
  searchPanelOpen: boolean;
  searchActive: boolean;
  toggleSearchPanel: () => void;
  closeSearch: () => void;
  openSubscribe: () => void;
  openShare: () => void;
  /** Cancels the pending automatic read mark and marks the message unread. */
  markUnreadHere: (email: MailEntry) => void;
}

export interface FolderTitleState {
  imapMode: boolean;
  accountName: string;
  imapMailbox: string | null;
  imapMailboxes: readonly ImapMailbox[];
  mailboxName: string;
  currentFolder: string;
  unread: number;
  /** The text of "ribbon.inboxDefault". */
  inboxDefault: string;
}

function findImapName(boxes: readonly ImapMailbox[], path: string): string | null {
  for (const box of boxes) {
    if (box.path === path) return box.name;
    const inner = findImapName(box.children ?? [], path);
    if (inner !== null) return inner;
  }
  return null;
}

/** The "inbox" group's label: the folder, followed by its unread count. */
export function folderTitle(state: FolderTitleState): string {
  let title: string;
  if (state.imapMode) {
    const mailbox = state.imapMailbox
      ? (findImapName(state.imapMailboxes, state.imapMailbox) ?? state.imapMailbox)
      : "INBOX";
    title = state.accountName ? `${state.accountName} — ${mailbox}` : mailbox;
  } else {
    title = state.mailboxName || state.currentFolder || state.inboxDefault;
  }
  return state.unread > 0 ? `${title} ${state.unread}` : title;
}

/** The message `step` places after the selected one, or null past either end. */
export function steppedEmail(
  emails: readonly MailEntry[],
  selected: MailEntry | null,
  step: 1 | -1,
): MailEntry | null {
  if (!selected || emails.length === 0) return null;
  const at = emails.findIndex((e) => e.uid === selected.uid && e.folder === selected.folder);
  if (at < 0) return null;
  return emails[at + step] ?? null;
}

export function selectStep(mail: MailStore, step: 1 | -1): void {
  const next = steppedEmail(mail.emails, mail.selectedEmail, step);
  if (next) mail.selectEmail(next.uid, next.folder);
}

/** The checked messages by folder, or the selected message alone. */
export function deletionGroups(mail: MailStore, searchActive: boolean): Map<string, string[]> {
  if (mail.selectedIds.size === 0) {
    const open = mail.selectedEmail;
    const groups = new Map<string, string[]>();
    if (open) groups.set(open.folder || mail.currentFolder, [open.uid]);
    return groups;
  }
  if (searchActive) return mail.getSelectedByFolder();
  const groups = new Map<string, string[]>();
  for (const email of mail.selectedEmails) {
    const folder = email.folder || mail.currentFolder;
    groups.set(folder, [...(groups.get(folder) ?? []), email.uid]);
  }
  return groups;
}

/** Deletes folder by folder; a failed folder does not stop the next. */
export async function deleteGroups(mail: MailStore, groups: Map<string, string[]>): Promise<void> {
  for (const [folder, uids] of groups) {
    try {
      await mail.deleteEmails(uids, folder);
    } catch (err) {
      console.error("[ribbon] delete failed:", err);
    }
  }
}

function logMark(run: () => Promise<unknown>): void {
  run().catch((err: unknown) => console.error("[ribbon] mark failed:", err));
}

export function buildMailRibbon(ctx: MailRibbonContext): RibbonGroup[] {
  const { mail, ribbon, compose } = ctx;
  const noneChecked = !mail.hasCheckbox;
  const email = mail.selectedEmail;
  const noMessage = !email;
  const onMessage = (run: (open: MailEntry) => void) => () => {
    if (email) run(email);
  };
  const filterButton = (
    id: string,
    label: string,
    name: "starred" | "unread" | "labels" | "hasAttachment",
    icon: RibbonButton["icon"],
  ): RibbonButton => ({
    id,
    label,
    icon,
    active: ribbon.filters[name],
    action: () => ribbon.toggleFilter(name),
  });
  const sortEntry = (field: string, label: string): RibbonButton => ({
    id: `s-${field}`,
    label,
    action: () => ribbon.fireSortSignal(field),
  });

  const nav: RibbonButton[] = [
    {
      id: "prev",
      label: "viewer.previousEmail",
      icon: ChevronUp,
      action: () => selectStep(mail, -1),
    },
    { id: "next", label: "viewer.nextEmail", icon: ChevronDown, action: () => selectStep(mail, 1) },
  ];
  if (mail.conversationMode)
    nav.push(
      {
        id: "expand-all",
        label: "mail.expandAll",
        icon: ChevronsUpDown,
        action: () => ribbon.fireSignal("mailConvoExpandAll"),
      },
      {
        id: "collapse-all",
        label: "mail.collapseAll",
        icon: ChevronsDownUp,
        action: () => ribbon.fireSignal("mailConvoCollapseAll"),
      },
    );

  const labelMenu: RibbonButton[] = ctx.labels.map((label) => ({
    id: `lbl-${label.flag}`,
    label: label.title,
    color: label.color,
    active: !!email?.flags?.includes(label.flag),
    action: onMessage((open) => void mail.toggleLabel(open.folder, open.uid, label.flag)),
  }));

  return [
    {
      id: "ordner",
      label: "ribbon.groupFolder",
      column: "sidebar",
      buttons: [
        {
          id: "new-folder",
          label: "ribbon.newFolderEncrypted",
          icon: FolderPlus,
          action: () => void ribbon.runAction("mailCreateFolder"),
        },
        {
          id: "subscribe",
          label: "ribbon.subscribeShares",
          icon: Users,
          action: ctx.openSubscribe,
        },
        { id: "share", label: "ribbon.shareFolder", icon: Share2, action: ctx.openShare },
      ],
    },
    {
      id: "inbox",
      label: ctx.title,
      buttons: [
        {
          id: "compose",
          label: "nav.compose",
          icon: PenSquare,
          action: () => compose.openComposer(),
        },
        {
          id: "refresh",
          label: "mail.refresh",
          icon: RefreshCw,
          action: () => void mail.loadEmails(mail.currentFolder, true),
        },
        {
          id: "search",
          label: "mail.search",
          icon: Search,
          active: ctx.searchPanelOpen,
          action: ctx.toggleSearchPanel,
        },
        {
          id: "thread",
          label: "mail.conversationView",
          icon: MessagesSquare,
          active: mail.conversationMode,
          action: () => void mail.toggleConversationMode(),
        },
        {
          id: "close-search",
          label: "mail.closeSearch",
          icon: X,
          disabled: !ctx.searchActive,
          action: ctx.closeSearch,
        },
        {
          id: "sort",
          label: "ribbon.sort",
          icon: ArrowDownUp,
          menu: [
            sortEntry("folder", "ribbon.groupFolder"),
            sortEntry("from", "mail.from"),
            sortEntry("subject", "mail.subject"),
            sortEntry("size", "mail.size"),
            sortEntry("date", "mail.date"),
          ],
        },
      ],
    },
    {
      id: "selection",
      label: "ribbon.groupSelection",
      buttons: [
        {
          id: "mark-read",
          label: "mail.markRead",
          icon: MailOpen,
          disabled: noneChecked,
          action: () => logMark(() => mail.markSelectedAsRead()),
        },
        {
          id: "mark-unread",
          label: "mail.markUnread",
          icon: Mail,
          disabled: noneChecked,
          action: () => logMark(() => mail.markSelectedAsUnread()),
        },
        {
          id: "move",
          label: "ribbon.moveToFolder",
          icon: FolderInput,
          disabled: noneChecked,
          action: () => ribbon.fireSignal("mailMoveDialog"),
        },
        {
          id: "copy",
          label: "ribbon.copyToFolder",
          icon: Copy,
          disabled: noneChecked,
          action: () => ribbon.fireSignal("mailCopyDialog"),
        },
        {
          id: "delete-sel",
          label: "mail.delete",
          icon: Trash2,
          disabled: noneChecked,
          action: () => void deleteGroups(mail, deletionGroups(mail, ctx.searchActive)),
        },
      ],
    },
    {
      id: "filter",
      label: "ribbon.groupFilter",
      buttons: [
        filterButton("f-star", "mail.starred", "starred", Star),
        filterButton("f-unread", "ribbon.filterUnread", "unread", Inbox),
        filterButton("f-labels", "mail.withLabels", "labels", Tag),
        filterButton("f-attach", "ribbon.withAttachment", "hasAttachment", Paperclip),
        {
          id: "f-clear",
          label: "ribbon.filterClear",
          icon: Filter,
          disabled: !ribbon.anyFilter(),
          action: () => ribbon.clearFilters(),
        },
      ],
    },
    { id: "nav", label: "ribbon.groupNav", buttons: nav },
    {
      id: "message",
      label: "ribbon.groupMessage",
      column: "viewer",
      buttons: [
        {
          id: "reply",
          label: "viewer.reply",
          icon: Reply,
          action: onMessage((open) => compose.replyTo(open)),
        },
        {
          id: "reply-all",
          label: "viewer.replyAll",
          icon: ReplyAll,
          action: onMessage((open) => compose.replyAll(open)),
        },
        {
          id: "forward",
          label: "viewer.forward",
          icon: Forward,
          action: onMessage((open) => compose.forwardEmail(open)),
        },
        {
          id: "redirect",
          label: "viewer.redirect",
          icon: Send,
          action: () => void ribbon.runAction("viewRedirect"),
        },
        {
          id: "pdf",
          label: "viewer.saveAsPdf",
          icon: FileDown,
          action: () => void ribbon.runAction("viewSaveAsPdf"),
        },
        { id: "print", label: "viewer.print", icon: Printer, action: () => window.print() },
        {
          id: "star",
          label: "ribbon.toggleStar",
          icon: Star,
          action: onMessage((open) => void mail.toggleFlagged(open.folder, open.uid)),
        },
        {
          id: "label",
          label: "ribbon.assignLabel",
          icon: Tag,
          menu: labelMenu,
          ...(ctx.imapMode ? { disabled: true, title: "ribbon.labelsNotImap" } : {}),
        },
        {
          id: "del-msg",
          label: "viewer.delete",
          icon: Trash2,
          action: onMessage((open) => void mail.deleteEmails([open.uid], open.folder)),
        },
        {
          id: "fullscreen",
          label: "ribbon.fullscreen",
          icon: Maximize2,
          action: () => (ribbon.sharedFullScreenViewer = true),
        },
      ].map((button) => (noMessage ? { ...button, disabled: true } : button)),
    },
    {
      id: "misc",
      label: "ribbon.groupMisc",
      column: "viewer",
      buttons: [
        {
          id: "unread-here",
          label: "viewer.markUnread",
          icon: Eye,
          action: onMessage(ctx.markUnreadHere),
        },
        {
          id: "source",
          label: "viewer.showSource",
          icon: FileCode,
          action: () => void ribbon.runAction("viewShowSource"),
        },
        {
          id: "to-event",
          label: "viewer.createEvent",
          icon: CalendarPlus,
          action: () => void ribbon.runAction("viewCreateEvent"),
        },
        {
          id: "layout",
          label: "ribbon.cycleLayout",
          icon: LayoutPanelLeft,
          action: () => ribbon.fireSignal("mailCycleLayout"),
        },
        { id: "more", label: "ribbon.moreActions", icon: MoreHorizontal },
      ],
    },
  ];
}
