// The folder trees at the size of a large account: the IMAP tree built from
// 5,000 mailboxes with the delimiter ".", and the server tree mounted with
// 2,000 folders.
import { createPinia, setActivePinia } from "pinia";
import { createApp } from "vue";
import { bench, describe } from "vitest";
import type { FolderTreeNode } from "../../web/src/mail/api/folderTree";
import { MailboxTree } from "../../web/src/mail/folders";
import { buildImapTree, visibleImapRows } from "../../web/src/mail/folders/imapTree";
import type { ImapMailbox } from "../../web/src/mail/imap";
import { useMailStore } from "../../web/src/mail/store";

console.log = () => {};
console.warn = () => {};
const pinia = createPinia();
setActivePinia(pinia);

// 50 top folders, 10 children each, 9 grandchildren under each child: 5,000 mailboxes.
const paths: string[] = [];
for (let a = 0; a < 50; a++) {
  paths.push(`Top${a}`);
  for (let b = 0; b < 10; b++) {
    paths.push(`Top${a}.Sub${b}`);
    for (let c = 0; c < 8; c++) paths.push(`Top${a}.Sub${b}.Leaf${c}`);
  }
}
while (paths.length < 5000) paths.push(`Loose${paths.length}`);
const mailboxes: ImapMailbox[] = paths.map((path) => ({
  path,
  name: path.slice(path.lastIndexOf(".") + 1),
  mailbox_type: "folder",
  total: 10,
  unseen: 1,
  children: [],
  attributes: [],
}));
const everyPath = new Set(paths);

// 40 top folders, 7 children each, 6 grandchildren each: 2,000 folders.
const folder = (path: string, children: FolderTreeNode[] = []): FolderTreeNode => ({
  name: path.slice(path.lastIndexOf("/") + 1),
  path,
  messages: 20,
  unseen: 2,
  type: "folder",
  children,
});
const serverTree: FolderTreeNode[] = [];
for (let a = 0; a < 40; a++) {
  const kids = [];
  for (let b = 0; b < 7; b++) {
    const leaves = Array.from({ length: 6 }, (_, c) => folder(`F${a}/S${b}/L${c}`));
    kids.push(folder(`F${a}/S${b}`, leaves));
  }
  serverTree.push(folder(`F${a}`, kids));
}
let count = 0;
const countNodes = (nodes: FolderTreeNode[]) =>
  nodes.forEach((n) => void (count++, countNodes(n.children)));
countNodes(serverTree);
while (count < 2000) serverTree.push(folder(`Extra${count++}`));

describe("the IMAP tree of 5,000 mailboxes", () => {
  bench("build the tree", () => {
    buildImapTree(mailboxes, ".");
  });
  bench("build the tree and list every row expanded", () => {
    visibleImapRows(buildImapTree(mailboxes, "."), everyPath);
  });
});

describe("the server tree with 2,000 folders", () => {
  bench("mount (top level drawn)", () => {
    useMailStore().mailboxes = serverTree;
    const app = createApp(MailboxTree).use(pinia);
    app.mount(document.createElement("div"));
    app.unmount();
  });
});
