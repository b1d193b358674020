// A minimal page that signs in through the client core, for the browser test.
import { initZENROClient } from "../../src/core/client";
import { getErrorMessage } from "../../src/core/errors";

const server = new URLSearchParams(location.search).get("server") ?? location.origin;
const form = document.getElementById("signin") as HTMLFormElement;

form.addEventListener("submit", (event) => {
  event.preventDefault();
  void signIn();
});

async function signIn(): Promise<void> {
  const user = (document.getElementById("user") as HTMLInputElement).value;
  const password = (document.getElementById("password") as HTMLInputElement).value;
  try {
    const session = await initZENROClient({ baseUrl: server }).login(user, password);
    document.getElementById("user-name")!.textContent = session.realName || session.userName;
  } catch (err) {
    document.getElementById("error")!.textContent = getErrorMessage(err);
  }
}
