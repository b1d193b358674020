// Stand-in for answering task invitations until the tasks module offers it.
export interface TaskInvitation {
  iCalendarXml: string;
  inboxFolder: string;
  inboxMessageUID: string;
  sendReply: boolean;
}

export async function acceptTask(
  mailbox: string,
  partstat: string,
  invitation: TaskInvitation,
): Promise<void> {
  void invitation;
  throw new Error(`Answering tasks in ${mailbox} (${partstat}) is not available yet`);
}
