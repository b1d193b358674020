// Stand-in for the server-built local index until it lands: never ready,
// so searches go to the server.
import { ref } from "vue";

export const isLocalIndexReady = ref(false);
