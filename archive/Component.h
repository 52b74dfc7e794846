// The small object model the component needs of a host toolkit: a sender type for events,
// and components that have a name and are destroyed with their owner.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
};

class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* owner) : FOwner(owner) {
    if (FOwner) FOwner->FComponents.push_back(this);
  }
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  ~TComponent() override {
    // Owned components go first, newest first; each one leaves this list as it goes.
    while (!FComponents.empty()) delete FComponents.back();
    if (FOwner) {
      auto& siblings = FOwner->FComponents;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
  }

  TComponent* Owner() const { return FOwner; }
  std::string Name;

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};
