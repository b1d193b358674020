// Stand-in until the instant-messaging store lands: the part of it that the
// chat pop-up uses, with the same names and shapes.
import { defineStore } from "pinia";
import { ref } from "vue";

export interface ChatNotification {
  peer: string;
  name: string;
  body: string;
  timestamp: Date;
}

export interface Buddy {
  jid: string;
  name?: string;
}

export interface Chat {
  jid: string;
  unread: number;
}

export const useIMStore = defineStore("im", () => {
  const chatNotifications = ref<ChatNotification[]>([]);
  const buddies = ref<Buddy[]>([]);
  const chats = ref<Record<string, Chat>>({});
  const activeChat = ref<Chat | null>(null);

  function dismissChatNotification(index: number): void {
    chatNotifications.value.splice(index, 1);
  }

  function getOrCreateChat(jid: string): Chat {
    chats.value[jid] ??= { jid, unread: 0 };
    return chats.value[jid];
  }

  function startChat(buddy: Buddy): void {
    const chat = getOrCreateChat(buddy.jid);
    chat.unread = 0;
    activeChat.value = chat;
  }

  async function initialize(): Promise<void> {}

  async function sendMessage(_peer: string, _text: string): Promise<void> {
    throw new Error("Instant messaging is not available");
  }

  return {
    chatNotifications,
    buddies,
    chats,
    activeChat,
    dismissChatNotification,
    getOrCreateChat,
    startChat,
    initialize,
    sendMessage,
  };
});
