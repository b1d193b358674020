// Address completion: the completion cache and its search, group members,
// recent addresses, the directory, saving contacts and address lookups.
export {
  clearAutocompleteCache,
  getAutocompleteCache,
  loadAutocompleteData,
  RECENT_DATASET,
} from "./cache";
export { searchRecipients } from "./search";
export { addRecentAddress, clearAllRecentAddresses, removeRecentAddress } from "./recentAddresses";
export {
  collectMembers,
  getUnloadedGroupCount,
  loadAllGroupMembers,
  loadGroupMembers,
  registerGroupMembers,
} from "./groupMembers";
export {
  directoryFilter,
  listDirectory,
  type DirectoryEntry,
  type DirectoryOptions,
} from "./directory";
export {
  contactAppend,
  newVCard,
  updatedVCard,
  vcardType,
  type ContactAppendForm,
  type ContactAppendOptions,
} from "./contactAppend";
export {
  findExistingContactForEmail,
  lookupAddressSource,
  parseAddresses,
  type ExistingContact,
  type ParsedAddress,
} from "./addressLookup";
export {
  addressKey,
  bareAddress,
  makeEntry,
  SOURCE_ICONS,
  type AutocompleteCache,
  type AutocompleteEntry,
  type EntrySource,
} from "./types";
