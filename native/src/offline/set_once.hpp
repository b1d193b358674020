// A value that is set at most once and then only read.
#pragma once

#include <mutex>
#include <optional>

namespace norva::offline {

template <class T>
class SetOnce {
 public:
  // False (and the stored value unchanged) when a value was set before.
  bool set(T value) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }

  std::optional<T> get() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace norva::offline
