#include "kura/dataset/component.h"

#include <algorithm>

namespace kura {

namespace {
void Erase(std::vector<TComponent*>& list, TComponent* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}
}  // namespace

TComponent::TComponent(TComponent* owner) : FOwner(owner) {
  if (FOwner != nullptr) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  NotifyDestruction();
}

void TComponent::NotifyDestruction() {
  // Copies: a Notification may remove further links.
  const std::vector<TComponent*> notified = std::move(FNotified);
  FNotified.clear();
  for (TComponent* other : notified) {
    Erase(other->FNotified, this);
    other->Notification(this);
  }
  if (FOwner != nullptr) {
    Erase(FOwner->FComponents, this);
    FOwner = nullptr;
  }
  for (TComponent* child : FComponents) child->FOwner = nullptr;
  FComponents.clear();
}

void TComponent::FreeNotification(TComponent* other) {
  if (other == nullptr || other == this) return;
  if (std::find(FNotified.begin(), FNotified.end(), other) == FNotified.end()) FNotified.push_back(other);
  if (std::find(other->FNotified.begin(), other->FNotified.end(), this) == other->FNotified.end())
    other->FNotified.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (other == nullptr) return;
  Erase(FNotified, other);
  Erase(other->FNotified, this);
}

}  // namespace kura
