// Stand-in until the tasks store lands: the task invitations the pop-up shows,
// with the same names and shapes, and the saves the offline journal watches,
// which cannot reach the server yet.
import { defineStore } from "pinia";
import { ref } from "vue";

export type TaskAnswer = "ACCEPTED" | "TENTATIVE" | "DECLINED";

export interface TaskPerson {
  name?: string;
  email?: string;
}

export interface TaskAttendee extends TaskPerson {
  partstat?: string;
}

export interface TaskNotification {
  iCalUid: string;
  method?: string;
  summary?: string;
  organizer?: TaskPerson;
  dtStart?: string;
  due?: string;
  percentComplete?: number | null;
  priority?: number | string;
  status?: string;
  attendees?: TaskAttendee[];
}

export const useTasksStore = defineStore("tasks", () => {
  const taskNotifications = ref<TaskNotification[]>([]);
  const dismissedNotificationUids = ref(new Set<string>());

  async function loadFolders(): Promise<void> {}

  function dismissNotification(uid: string): void {
    dismissedNotificationUids.value.add(uid);
  }

  async function handleNotificationResponse(
    _item: TaskNotification,
    _answer: TaskAnswer,
  ): Promise<void> {
    throw new Error("Task invitations cannot be answered yet");
  }

  async function createTask(_task: Record<string, unknown>): Promise<string> {
    throw new Error("Tasks cannot be saved yet");
  }

  async function updateTask(_id: string, _task: Record<string, unknown>): Promise<void> {
    throw new Error("Tasks cannot be saved yet");
  }

  return {
    createTask,
    updateTask,
    taskNotifications,
    dismissedNotificationUids,
    loadFolders,
    dismissNotification,
    handleNotificationResponse,
  };
});
