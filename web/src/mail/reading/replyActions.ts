// The three answers a reader offers on a message, with their labels and icons.
import { Forward, Reply, ReplyAll } from "lucide-vue-next";

export type ReplyAction = "reply" | "replyAll" | "forward";

export const REPLY_ACTIONS = [
  { action: "reply", label: "viewer.reply", icon: Reply },
  { action: "replyAll", label: "viewer.replyAll", icon: ReplyAll },
  { action: "forward", label: "viewer.forward", icon: Forward },
] as const;
