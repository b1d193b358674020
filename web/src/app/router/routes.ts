// The routes of both windows, in matching order. Every view is loaded when
// its route is first opened.
import type { RouteRecordRaw } from "vue-router";

declare module "vue-router" {
  interface RouteMeta {
    requiresAuth: boolean;
    /** Runs without the main layout's global dialogs. */
    standalone?: boolean;
  }
}

// Module views not built yet show a placeholder named for their route.
const placeholder = () => import("./ModulePlaceholder.vue");

export const routes: RouteRecordRaw[] = [
  {
    path: "/login",
    name: "login",
    component: () => import("../login/LoginView.vue"),
    meta: { requiresAuth: false },
  },
  { path: "/", name: "mail", component: placeholder, meta: { requiresAuth: true } },
  { path: "/calendar", name: "calendar", component: placeholder, meta: { requiresAuth: true } },
  { path: "/contacts", name: "contacts", component: placeholder, meta: { requiresAuth: true } },
  { path: "/files", name: "files", component: placeholder, meta: { requiresAuth: true } },
  { path: "/chat", name: "chat", component: placeholder, meta: { requiresAuth: true } },
  { path: "/notes", name: "notes", component: placeholder, meta: { requiresAuth: true } },
  { path: "/tasks", name: "tasks", component: placeholder, meta: { requiresAuth: true } },
  { path: "/settings", name: "settings", component: placeholder, meta: { requiresAuth: true } },
  { path: "/feedback", name: "feedback", component: placeholder, meta: { requiresAuth: true } },
  {
    path: "/lists/:name?/:tab?",
    name: "lists",
    component: placeholder,
    meta: { requiresAuth: true },
  },
  {
    path: "/notify-center",
    name: "notify-center",
    component: placeholder,
    meta: { requiresAuth: false, standalone: true },
  },
];
