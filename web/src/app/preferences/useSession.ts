// The live session state for a view, followed while the view is mounted.
import { onMounted, onUnmounted, ref } from "vue";
import {
  checkSession,
  getSessionState,
  isSessionActive,
  onSessionEvent,
} from "../../core/sessionState";

export function useSession() {
  const sessionState = ref<string>(getSessionState());
  const isActive = ref(isSessionActive());
  const showSessionLostDialog = ref(false);
  const sessionLostReason = ref("");
  let unsubscribe: (() => void) | null = null;

  onMounted(() => {
    unsubscribe = onSessionEvent((event) => {
      sessionState.value = event.state;
      isActive.value = event.state === "active";
    });
  });
  onUnmounted(() => {
    unsubscribe?.();
    unsubscribe = null;
  });

  async function verifySession(): Promise<boolean> {
    const answer = await checkSession();
    isActive.value = answer;
    sessionState.value = getSessionState();
    return answer;
  }

  function dismissSessionLostDialog(): void {
    showSessionLostDialog.value = false;
  }

  return {
    sessionState,
    isActive,
    showSessionLostDialog,
    sessionLostReason,
    verifySession,
    dismissSessionLostDialog,
  };
}
