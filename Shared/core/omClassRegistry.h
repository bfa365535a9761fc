// Record classes: the per-class boilerplate TomRecord with its thread-safe
// template slot, and the registry that finds a class by its name.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Platform/SysTypes.h"
#include "Shared/core/omObject.h"
#include "Shared/core/omPartBlock.h"

namespace zorb {

// ---- Record classes ----

// A class name as a template argument.
template <std::size_t N>
struct TomClassName {
  constexpr TomClassName(const char (&aText)[N]) { std::copy_n(aText, N, fText); }
  char fText[N];
};

// The template of one record class: the instance that describes the class.
//
// Thread-safety: Get and Reset may be called from any thread at any time.
// - The template is built once, by the first Get that finds none, under the
//   slot's lock; callers arriving meanwhile wait for it and get the same one.
//   A constructor that raises leaves the slot empty and the next Get tries
//   again. A class's constructor must not ask for its own class's template.
// - Get hands out shared ownership. Reset only drops the slot's own
//   reference: a template that a caller still holds stays valid until that
//   caller lets it go, and the next Get builds a new one. Raw pointers taken
//   from a template (its properties, for criteria or sort orders) are valid
//   while someone holds the template; holding the handle for the length of an
//   operation is what keeps them valid across a concurrent Reset.
// - The template itself is read-only once built: callers read its
//   properties, flags and interface answers, and never change them.
template <class T>
class TomTemplateSlot {
 public:
  std::shared_ptr<T> Get() {
    std::lock_guard guard(fLock);
    if (!fTemplate) {
      fTemplate = std::make_shared<T>();
    }
    return fTemplate;
  }

  void Reset() {
    std::shared_ptr<T> released;
    {
      std::lock_guard guard(fLock);
      released.swap(fTemplate);
    }
    // Destroyed here, outside the lock, when no caller holds it any more.
  }

 private:
  std::mutex fLock;
  std::shared_ptr<T> fTemplate;  // guarded by fLock
};

// The per-class boilerplate of a record class: its descriptor, its template and
// GetTemplate. A record class reads
//   class TomDBUser : public TomRecord<TomDBUser, "TomDBUser">, public IOmDbTable { ... };
// and creates its properties in its default constructor. TBase may be another
// record class.
template <class TDerived, TomClassName Name, class TBase = TOmObject>
class TomRecord : public TBase {
 public:
  static TomObjectClass ClassInfo() {
    static const TomClassInfo info{Name.fText, TBase::ClassInfo(), &Construct, &Template};
    return &info;
  }
  TomObjectClass ClassType() const override { return ClassInfo(); }

  // The class's template, built on first request; thread-safe (TomTemplateSlot).
  static std::shared_ptr<TDerived> GetTypedTemplate() { return fTemplate.Get(); }
  // Drops the class's template so that the next request builds a new one (a
  // class whose columns change while the system runs). Holders of the old
  // template keep it until they let it go; thread-safe (TomTemplateSlot).
  static void FreeTemplate() { fTemplate.Reset(); }
  std::shared_ptr<TOmObject> GetTemplate() const override { return GetTypedTemplate(); }

 private:
  // The object, its property list and its properties in one heap block, sized
  // by what the class's objects took before.
  static std::unique_ptr<TOmObject> Construct() {
    std::atomic<std::size_t>& hint = ClassInfo()->PartBytesHint;
    TomPartBlockScope block(hint.load(std::memory_order_relaxed));
    auto object = std::make_unique<TDerived>();
    if (block.Requested() > hint.load(std::memory_order_relaxed)) {
      hint.store(block.Requested(), std::memory_order_relaxed);
    }
    return object;
  }
  static std::shared_ptr<TOmObject> Template() { return GetTypedTemplate(); }

  static inline TomTemplateSlot<TDerived> fTemplate;
};

// ---- Class registry ----

using TProcOfObjectClass = std::function<void(TomObjectClass)>;

class IObjectRegistry {
 public:
  static constexpr TGUID IID{
      0x729CE3ED, 0x885F, 0x4E57, {0xBA, 0x39, 0xB2, 0x08, 0x6C, 0x9C, 0x28, 0x85}};
  virtual ~IObjectRegistry() = default;
  // Keys are the lower-cased names; a key already present raises EListError
  // "Duplicates not allowed" and changes nothing.
  virtual void RegisterObjectClass(TomObjectClass aClass) = 0;
  virtual void RegisterObjectClassAlias(TomObjectClass aClass, const std::string& aAliasName) = 0;
  // The class registered under aName in any letter case, or null.
  virtual TomObjectClass GetObjectClass(const std::string& aName) const = 0;
  // Once per key, in no particular order.
  virtual void ForEach(const TProcOfObjectClass& Proc) const = 0;
};

class TObjectRegistry final : public IObjectRegistry {
 public:
  void RegisterObjectClass(TomObjectClass aClass) override;
  void RegisterObjectClassAlias(TomObjectClass aClass, const std::string& aAliasName) override;
  TomObjectClass GetObjectClass(const std::string& aName) const override;
  void ForEach(const TProcOfObjectClass& Proc) const override;

 private:
  void AddKey(const std::string& aKey, TomObjectClass aClass);
  std::unordered_map<std::string, TomObjectClass> fRegistry;
};

// The process-wide registry.
std::shared_ptr<IObjectRegistry> ObjectRegistry();

// Registers T with the process-wide registry when constructed; a record unit
// declares one at namespace scope.
template <class T>
struct TomClassRegistration {
  TomClassRegistration() { ObjectRegistry()->RegisterObjectClass(T::ClassInfo()); }
};

}  // namespace zorb
