// An in-memory bucket behind the ObjectStore interface: versioned, with Object
// Lock switchable, every call written down, and a hook that can make any call
// fail (opening a store included). The bucket outlives the stores the factory
// hands out, as a real one outlives a run.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "offsite/object_store.h"

namespace veltora::testing {

struct MemoryBucket {
  std::string urlBase = "http://s3.test:7480/bucket/";
  bool objectLock = true;
  int staleUploads = 0;
  std::vector<StoredObject> versions;  // every version, delete markers included
  // Each call as "Name key" (Upload and PutSmall add the lock: "Upload key 1
  // GOVERNANCE"; DeleteVersion the version); opening a store is "Open".
  std::vector<std::string> calls;
  std::optional<OffsiteSettings> openedWith;  // the settings of the last store opened
  // Asked before each call does anything, with the call's text; it throws
  // StoreError to make the call fail.
  std::function<void(const std::string& call)> fault;
  int nextVersion = 1;
  // What PutSmall stored under each key, its latest.
  std::map<std::string, std::string> smallObjects;

  // Makes every call named `name` fail with `fault`, as the server would.
  void FailAt(const std::string& name, StoreFault fault) {
    this->fault = [name, fault](const std::string& call) {
      if (call == name || call.compare(0, name.size() + 1, name + " ") == 0)
        throw StoreError(fault, "server says no", 403, "Code");
    };
  }

  // A version of key as an earlier run left it.
  void Put(const std::string& key, const std::string& retainUntil = {}, bool deleteMarker = false) {
    StoredObject v;
    v.key = key;
    v.versionId = "v" + std::to_string(nextVersion++);
    v.retainUntil = retainUntil;
    v.deleteMarker = deleteMarker;
    versions.push_back(v);
  }
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    for (const auto& v : versions)
      if (keys.empty() || keys.back() != v.key) keys.push_back(v.key);
    return keys;
  }
  std::vector<std::string> CallsNamed(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.compare(0, name.size() + 1, name + " ") == 0) out.push_back(c);
    return out;
  }
};

class MemoryObjectStore final : public ObjectStore {
 public:
  explicit MemoryObjectStore(MemoryBucket& bucket) : b_(bucket) {}

  std::string UrlOf(const std::string& key) const override { return b_.urlBase + key; }
  void CheckBucket(bool requireLock) override {
    Call("CheckBucket " + std::string(requireLock ? "lock" : "any"));
    if (requireLock && !b_.objectLock)
      throw StoreError(StoreFault::kNoLock, "the bucket does not have Object Lock enabled");
  }
  StoredObject Upload(const std::string& localPath, const std::string& key, const ObjectLock& lock,
                      const TransferProgress& progress) override {
    Call("Upload " + key + " " + std::to_string(lock.days) + " " + lock.mode);
    const StoredObject v = Store(key, std::filesystem::file_size(localPath), lock);
    if (progress) progress(v.size, v.size);
    return v;
  }
  StoredObject PutSmall(const std::string& key, const std::string& data,
                        const ObjectLock& lock) override {
    Call("PutSmall " + key + " " + std::to_string(lock.days) + " " + lock.mode);
    b_.smallObjects[key] = data;
    return Store(key, data.size(), lock);
  }
  std::vector<StoredObject> ListVersions(const std::string& prefix) override {
    Call("ListVersions " + prefix);
    std::vector<StoredObject> out;
    for (const auto& v : b_.versions)
      if (v.key.compare(0, prefix.size(), prefix) == 0) out.push_back(v);
    return out;
  }
  void DeleteVersion(const std::string& key, const std::string& versionId) override {
    Call("DeleteVersion " + key + " " + versionId);
    std::erase_if(b_.versions,
                  [&](const StoredObject& v) { return v.key == key && v.versionId == versionId; });
  }
  // What PutSmall stored under the key reaches the file; other objects
  // have no bytes here.
  void Download(const std::string& key, const std::string&, const std::string& localPath,
                const TransferProgress&) override {
    Call("Download " + key);
    if (const auto small = b_.smallObjects.find(key); small != b_.smallObjects.end())
      std::ofstream(localPath, std::ios::binary) << small->second;
  }
  int AbortStaleUploads(const std::string& prefix) override {
    Call("AbortStaleUploads " + prefix);
    return std::exchange(b_.staleUploads, 0);
  }

 private:
  StoredObject Store(const std::string& key, std::uint64_t size, const ObjectLock& lock) {
    StoredObject v;
    v.key = key;
    v.versionId = "v" + std::to_string(b_.nextVersion++);
    v.size = size;
    if (lock.days > 0) v.retainUntil = "2999-01-01T00:00:00.000Z";
    b_.versions.push_back(v);
    return v;
  }
  void Call(const std::string& call) {
    b_.calls.push_back(call);
    if (b_.fault) b_.fault(call);
  }
  MemoryBucket& b_;
};

// A factory over the bucket, for whatever takes an ObjectStoreFactory.
inline ObjectStoreFactory MemoryStoreFactory(MemoryBucket& bucket) {
  return [&bucket](const OffsiteSettings& settings) -> std::unique_ptr<ObjectStore> {
    bucket.openedWith = settings;
    bucket.calls.push_back("Open");
    if (bucket.fault) bucket.fault("Open");
    return std::make_unique<MemoryObjectStore>(bucket);
  };
}

}  // namespace veltora::testing
