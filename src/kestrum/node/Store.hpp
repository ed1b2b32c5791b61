#pragma once
// A node's table of named objects. Elements get increasing object ids that are
// never reused; names are unique. Observer nodes are told of every element that
// is added or removed through contentUpdate notices pushed into the node's channel.
// The store tells those that ask for it its identity too (StoreIdentity): which server's
// store it is, drawn when it is made, and what tells each element from another of its name
// and type held by another server (a board's serial number, given when it is inserted).
//
// The lock guards the table only: a message runs on its element with the lock released,
// the element held alive meanwhile (acquire), so a slow call on one element stops
// nobody else's lookups, inserts or reports. An element erased while a message runs on
// it is destroyed when that message is done.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kestrum/wire/Messages.hpp"
#include "kestrum/node/Storable.hpp"
#include "kestrum/node/StoreHolder.hpp"
#include "kestrum/wire/StoreRef.hpp"

namespace kestrum {

class Store {
public:
    Store(MessageChannel& channel, std::uint64_t id);
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store();

    // Adds an element and notifies the observers. When the name is in use this throws
    // and the object stays with the caller. `identity`: what tells it from another of its name and
    // type held by another server (a board's serial number); none for the rest.
    template <class T>
    StoreRef insert(std::string name, std::unique_ptr<T>&& object, std::string identity = {})
    {
        std::lock_guard lock(mutex_);
        assertNameNotInUse(name);
        return insertStorable(
            std::make_unique<StoreHolder<T>>(std::move(object), channel_, std::move(name), std::move(identity)));
    }
    template <class T>
    StoreRef insert(std::string name, std::unique_ptr<T>& object)
    {
        return insert(std::move(name), std::move(object));
    }
    // An element the store shares with other owners: erasing it drops the store's share.
    template <class T>
    StoreRef insertShared(std::string name, std::shared_ptr<T> object)
    {
        std::lock_guard lock(mutex_);
        assertNameNotInUse(name);
        return insertStorable(std::make_unique<StoreHolder<T>>(std::move(object), channel_, std::move(name)));
    }

    // Removes and destroys one element; false when there was none.
    bool erase(const StoreRef& ref);
    // Removes one element and hands it over; null when there was none. A message still
    // running on it keeps its own share.
    std::shared_ptr<Storable> extract(const StoreRef& ref);

    // Hands one message to the element named by the header's object id; throws when
    // there is none or when the element fails to apply it.
    void receiveMsg(const messages::Header& header, const Buffer& payload);
    // The element with that object id, kept alive for as long as the caller holds it;
    // throws std::runtime_error when there is none.
    std::shared_ptr<Storable> acquire(std::uint64_t objId) const;

    // One description per element in ascending object id, status Unchanged; with `identities`,
    // the elements' identities in the same order, filled under the same lock.
    std::vector<ElementDescription> report(std::vector<std::string>* identities = nullptr) const;
    // Which server's store this is (StoreIdentity::server): drawn at random when it is made, never 0.
    std::uint64_t server() const { return server_; }

    std::uint64_t id() const { return id_; }
    std::size_t size() const;

    // The held object of an element, for local use; null when the id is unknown or the type differs.
    template <class T>
    T* get(std::uint64_t objId)
    {
        std::lock_guard lock(mutex_);
        auto it = elements_.find(objId);
        if (it == elements_.end() || it->second->heldType() != typeid(T)) return nullptr;
        return static_cast<T*>(it->second->heldObject());
    }
    // The reference of the element with that name, if any.
    std::optional<StoreRef> find(const std::string& name) const;

    // `identity`: the observer asked for the store's identity, and its content updates tell it too.
    bool addObserverNode(std::uint64_t nodeId, bool identity = false);
    bool removeObserverNode(std::uint64_t nodeId);
    std::unordered_set<std::uint64_t> getObserverNodes() const;

    // Queues one contentUpdate notice per observer. Callers that change the table hold the
    // lock across the change and the notice, so notices enter the channel in change order.
    void notifyObservers(const StoreRef& ref, const std::string& typeName, const std::string& name,
                         ElementStatus status, const std::string& identity = {});

    // Throws std::runtime_error "Name: <name> is already used by other element in the store!\n".
    void assertNameNotInUse(const std::string& name) const;

private:
    StoreRef insertStorable(std::unique_ptr<Storable> holder);
    // Takes the element out of the table and tells the observers; null when there is none.
    std::shared_ptr<Storable> unlink(const StoreRef& ref);

    mutable std::recursive_mutex mutex_;
    MessageChannel* channel_;
    std::uint64_t nextObjectId_ = 0;
    std::uint64_t id_;
    const std::uint64_t server_;
    std::unordered_set<std::uint64_t> observers_;
    // The observers that asked for the store's identity.
    std::unordered_set<std::uint64_t> identityObservers_;
    std::map<std::uint64_t, std::shared_ptr<Storable>> elements_;
    // Name -> object id of every element, so that inserting and finding by name do not
    // walk the whole table.
    std::unordered_map<std::string, std::uint64_t> names_;
};

} // namespace kestrum
