export { default } from "../login/LoginView.vue";
