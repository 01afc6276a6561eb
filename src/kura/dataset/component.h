#pragma once

// The base of every dataset component: a name, an owner and free notifications.
//
// The owner is an identity, not an ownership: components are owned by whoever created
// them (a member, a std::unique_ptr). An owner lists the components that name it, so that
// rules like "the database of this name among those of this owner" can be answered; a
// component leaves its owner's list when it is destroyed, and an owner destroyed first
// clears the owner of those still listed.
//
// Free notifications: a component that keeps a pointer to another (a data source to its
// dataset, a dataset to its master source) asks to be told when that one is destroyed,
// and clears its pointer in Notification. The link goes both ways, so whichever of the
// two is destroyed first, the other never holds a dangling pointer.

#include <string>
#include <vector>

namespace kura {

class TComponent {
public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& name) { FName = name; }
  TComponent* Owner() const { return FOwner; }
  // The components that name this one as their owner, in the order they were created.
  const std::vector<TComponent*>& Components() const { return FComponents; }

  // Asks to receive Notification(this component) when `other` is destroyed (and tells
  // `other` the same about this one). Idempotent.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

protected:
  // `component` is being destroyed: drop every pointer to it. Called from the other
  // component's destructor, so only its TComponent part may be touched.
  virtual void Notification(TComponent* component) { (void)component; }
  // For a derived destructor that must notify before its own members go (the base
  // destructor calls it too; a second call does nothing).
  void NotifyDestruction();

private:
  std::string FName;
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FNotified;
};

}  // namespace kura
