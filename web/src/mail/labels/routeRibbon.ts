// Shows a view's ribbon groups for its route: set at once, again whenever
// they change (deeply) and whenever the route becomes current.
import { toValue, watch, type MaybeRefOrGetter } from "vue";
import { useRoute } from "vue-router";
import { useRibbonStore, type RibbonGroup } from "../../app/ribbon/store";

export function useRouteRibbon(routeName: string, groups: MaybeRefOrGetter<RibbonGroup[]>): void {
  const ribbon = useRibbonStore();
  const route = useRoute();
  const show = () => ribbon.setGroups(routeName, toValue(groups));
  show();
  watch(() => toValue(groups), show, { deep: true });
  watch(
    () => route.name,
    (name) => {
      if (name === routeName) show();
    },
  );
}
