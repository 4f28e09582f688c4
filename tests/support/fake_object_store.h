// An off-site bucket in memory for the tests of what drives the store: it
// remembers what it was asked and fails with a chosen fault at a chosen step.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "offsite/object_store.h"

namespace veltora::testing {

// A bucket in memory that fails with `fault` at the step named `failAt`
// ("open" for the factory, "check", "put", "delete"), and remembers what it was asked.
struct FakeBucket {
  std::string failAt;
  StoreFault fault = StoreFault::kOther;
  std::optional<OffsiteSettings> openedWith;
  std::optional<bool> lockRequired;
  std::string putKey;
  ObjectLock putLock;
  std::vector<std::string> deleted;  // key and version
};

class FakeStore final : public ObjectStore {
 public:
  explicit FakeStore(FakeBucket& bucket) : b_(bucket) {}
  std::string UrlOf(const std::string& key) const override { return "http://fake/b/" + key; }
  void CheckBucket(bool requireLock) override {
    b_.lockRequired = requireLock;
    FailAt("check");
  }
  StoredObject Upload(const std::string&, const std::string&, const ObjectLock&,
                      const TransferProgress&) override {
    throw StoreError(StoreFault::kOther, "not expected");
  }
  StoredObject PutSmall(const std::string& key, const std::string&,
                        const ObjectLock& lock) override {
    b_.putKey = key;
    b_.putLock = lock;
    FailAt("put");
    StoredObject o;
    o.key = key;
    o.versionId = "v1";
    return o;
  }
  std::vector<StoredObject> ListVersions(const std::string&) override { return {}; }
  void DeleteVersion(const std::string& key, const std::string& versionId) override {
    b_.deleted = {key, versionId};
    FailAt("delete");
  }
  void Download(const std::string&, const std::string&, const std::string&,
                const TransferProgress&) override {}
  int AbortStaleUploads(const std::string&) override { return 0; }

 private:
  void FailAt(const char* step) {
    if (b_.failAt == step) throw StoreError(b_.fault, "server says no", 403, "Code");
  }
  FakeBucket& b_;
};

// Opens a FakeStore on bucket; fails at "open" as the bucket says.
inline ObjectStoreFactory FakeStores(FakeBucket& bucket) {
  return [&bucket](const OffsiteSettings& s) -> std::unique_ptr<ObjectStore> {
    bucket.openedWith = s;
    if (bucket.failAt == "open") throw StoreError(bucket.fault, "cannot open");
    return std::make_unique<FakeStore>(bucket);
  };
}

}  // namespace veltora::testing
