#pragma once
// The bindings that `vucOgreScenette::build` makes of a scene's binds, and
// the target lookups they share with the scene binding.

#include <memory>
#include <string>
#include <vector>

#include "scene/OgreScenette/vuOgreScenette.h"

namespace vuScenette {
class Binding;
}  // namespace vuScenette

using vuOgreScenetteBindingPtr = std::unique_ptr<vucOgreScenette::Binding>;

/// Appends the binding of one bind (none for an unresolved target or an
/// empty track); throws vucOgreScenette::Exception "Invalid track".
void vuOgreScenetteCreateBinding(vucOgreScenette& scene, const vucScenette& description,
                                 const vuScenette::Binding& bind, std::vector<vuOgreScenetteBindingPtr>& out);

/// The binding that starts and stops the scene's animations at the times of
/// its scenario; names of missing animations get empty ones.
vuOgreScenetteBindingPtr vuOgreScenetteCreateScenario(vucOgreScenette& scene, const vucScenette& description);

/// A sub-entity by index (a selector of digits) or by sub-mesh name; null when none.
Ogre::SubEntity* vuOgreScenetteFindSubEntity(Ogre::Entity* entity, const std::string& selector);
