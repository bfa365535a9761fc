/*
 * Maps lower-cased names to class descriptors; registration and lookup fold case alike, and both
 * kinds of registration share one duplicate check. The map has no lock of its own, so
 * registrations must be over before several threads use it.
 */
#include "Shared/core/omClassRegistry.h"

#include "Platform/AsciiText.h"
#include "Platform/Exceptions.h"

namespace zorb {

// ---- Registry ----

void TObjectRegistry::AddKey(const std::string& aKey, TomObjectClass aClass) {
  if (!fRegistry.emplace(aKey, aClass).second) {
    throw EListError("Duplicates not allowed");
  }
}

void TObjectRegistry::RegisterObjectClass(TomObjectClass aClass) {
  AddKey(LowerCaseAscii(aClass->ClassName), aClass);
}

void TObjectRegistry::RegisterObjectClassAlias(TomObjectClass aClass,
                                               const std::string& aAliasName) {
  AddKey(LowerCaseAscii(aAliasName), aClass);
}

TomObjectClass TObjectRegistry::GetObjectClass(const std::string& aName) const {
  const auto found = fRegistry.find(LowerCaseAscii(aName));
  return found == fRegistry.end() ? nullptr : found->second;
}

void TObjectRegistry::ForEach(const TProcOfObjectClass& Proc) const {
  // A class with one alias has two keys and reaches Proc twice.
  for (const auto& entry : fRegistry) {
    Proc(entry.second);
  }
}

std::shared_ptr<IObjectRegistry> ObjectRegistry() {
  // Built on the first call, so namespace-scope registrations in other units work whatever their
  // initialization order.
  static const std::shared_ptr<IObjectRegistry> registry = std::make_shared<TObjectRegistry>();
  return registry;
}

}  // namespace zorb
