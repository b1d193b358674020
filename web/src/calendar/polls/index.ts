// Scheduling polls: the poll file, its storage, the gateway links and the availability lookups.
export * from "./availability";
export { generateAccessPwd, generateResolveCode } from "./codes";
export * from "./gateway";
export * from "./liveUpdates";
export * from "./model";
export {
  deletePoll,
  listPolls,
  listReceivedPollRefs,
  loadPoll,
  removeReceivedPollRef,
  saveReceivedPollRef,
  savePoll,
  type ReceivedPollRef,
} from "./storage";
