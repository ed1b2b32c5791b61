/*
 * Keeps a node's elements in a table by object id, with a second index by name, and queues a
 * notice to each observer node when an element comes or goes. Additions pass through
 * insertStorable, while erase and extract share unlink; both change the two indexes and push the
 * notices under one hold of the lock. The mutex is recursive because these paths call
 * notifyObservers, which locks again. Messages take only a shared pointer under the lock and run
 * after it is released.
 */
#include "kestrum/node/Store.hpp"

#include <random>
#include <stdexcept>

#include "kestrum/wire/MessageSerialization.hpp"
#include "kestrum/base/PeerText.hpp"

namespace kestrum {

namespace {
std::uint64_t drawServer()
{
    std::random_device source;
    for (;;) {
        std::uint64_t value = 0;
        // Two 32-bit draws fill the value, the first in the high half: draws of 1 and 2 give
        // 0x0000000100000002. Zero is drawn again, since readStoreIdentity takes a server of 0 as
        // no identity.
        for (int i = 0; i < 2; ++i) value = (value << 32) | static_cast<std::uint32_t>(source());
        if (value != 0) return value;
    }
}
} // namespace

// The channel is kept as a plain pointer and not owned, so it must outlive every insert and
// removal that notifies observers.
Store::Store(MessageChannel& channel, std::uint64_t id) : channel_(&channel), id_(id), server_(drawServer()) {}

Store::~Store()
{
    // Each element leaves the table before it is destroyed, and is destroyed without the
    // lock: its destructor may erase other elements of this store (the device controller
    // closes its boards).
    for (;;) {
        std::shared_ptr<Storable> element;
        {
            std::lock_guard lock(mutex_);
            if (elements_.empty()) break;
            // Looked up afresh on each pass, because the destructor run in the previous pass may
            // have erased any other entry. The lowest object id goes first, and observers get no
            // notice here.
            auto first = elements_.begin();
            element = std::move(first->second);
            elements_.erase(first);
            names_.erase(element->getHeldName());
        }
        element.reset();
    }
}

StoreRef Store::insertStorable(std::unique_ptr<Storable> holder)
{
    std::lock_guard lock(mutex_);
    const StoreRef ref{id_, nextObjectId_};
    // The reference stays valid after the holder is moved into the table: only ownership moves,
    // not the element.
    Storable& element = *holder;
    names_.emplace(element.getHeldName(), nextObjectId_);
    elements_.emplace(nextObjectId_, std::move(holder));
    ++nextObjectId_;
    notifyObservers(ref, element.getHeldTypeName(), element.getHeldName(), ElementStatus::Added,
                    element.getHeldIdentity());
    return ref;
}

std::shared_ptr<Storable> Store::unlink(const StoreRef& ref)
{
    // Object ids start at 0 in each store, so a reference to another store could otherwise match
    // an unrelated element here.
    if (ref.storeId != id_) return nullptr;
    std::lock_guard lock(mutex_);
    auto it = elements_.find(ref.objId);
    if (it == elements_.end()) return nullptr;
    std::shared_ptr<Storable> out = std::move(it->second);
    elements_.erase(it);
    names_.erase(out->getHeldName());
    notifyObservers(ref, out->getHeldTypeName(), out->getHeldName(), ElementStatus::Removed, out->getHeldIdentity());
    return out;
}

bool Store::erase(const StoreRef& ref)
{
    // Destroyed once out of the table and without the lock (a board takes a while to close,
    // and its destructor may erase others); a message still running on it destroys it when done.
    std::shared_ptr<Storable> element = unlink(ref);
    if (!element) return false;
    element.reset();
    return true;
}

std::shared_ptr<Storable> Store::extract(const StoreRef& ref) { return unlink(ref); }

std::shared_ptr<Storable> Store::acquire(std::uint64_t objId) const
{
    std::lock_guard lock(mutex_);
    auto it = elements_.find(objId);
    if (it == elements_.end())
        throw std::runtime_error("Store " + std::to_string(id_) + " has no element with object id " +
                                 std::to_string(objId));
    return it->second;
}

void Store::receiveMsg(const messages::Header& header, const Buffer& payload)
{
    const std::shared_ptr<Storable> element = acquire(header.objId);
    element->receiveMsg(header, payload);
}

std::vector<ElementDescription> Store::report(std::vector<std::string>* identities) const
{
    std::lock_guard lock(mutex_);
    std::vector<ElementDescription> out;
    out.reserve(elements_.size());
    // Identities are appended without clearing, so the caller's vector must come in empty for its
    // positions to match the descriptions.
    if (identities) identities->reserve(elements_.size());
    for (const auto& [objId, element] : elements_) {
        out.push_back(
            ElementDescription{{id_, objId}, element->getHeldTypeName(), element->getHeldName(), ElementStatus::Unchanged});
        if (identities) identities->push_back(element->getHeldIdentity());
    }
    return out;
}

std::size_t Store::size() const
{
    std::lock_guard lock(mutex_);
    return elements_.size();
}

std::optional<StoreRef> Store::find(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    if (const auto it = names_.find(name); it != names_.end()) return StoreRef{id_, it->second};
    return std::nullopt;
}

bool Store::addObserverNode(std::uint64_t nodeId, bool identity)
{
    if (nodeId == id_) return false;
    std::lock_guard lock(mutex_);
    // Recorded even when the node already observes, so a later request can add the identity though
    // the result is false. A later request without it does not take it back.
    if (identity) identityObservers_.insert(nodeId);
    return observers_.insert(nodeId).second;
}

bool Store::removeObserverNode(std::uint64_t nodeId)
{
    std::lock_guard lock(mutex_);
    identityObservers_.erase(nodeId);
    return observers_.erase(nodeId) > 0;
}

std::unordered_set<std::uint64_t> Store::getObserverNodes() const
{
    std::lock_guard lock(mutex_);
    return observers_;
}

void Store::notifyObservers(const StoreRef& ref, const std::string& typeName, const std::string& name,
                            ElementStatus status, const std::string& identity)
{
    std::lock_guard lock(mutex_);
    if (observers_.empty()) return;
    const ElementDescription description{ref, typeName, name, status};
    // One identity for the one element described, the count readStoreIdentity checks.
    const StoreIdentity told{server_, {identity}};
    for (std::uint64_t observer : observers_) {
        const bool asked = identityObservers_.count(observer) != 0;
        channel_->push(messages::Message(std::in_place_type<messages::Response>,
                                         makeContentUpdate(observer, description, asked ? &told : nullptr)));
    }
}

void Store::assertNameNotInUse(const std::string& name) const
{
    // The answer holds only while the caller keeps the lock, as insert does until the element is
    // in.
    std::lock_guard lock(mutex_);
    if (names_.count(name) != 0)
        throw std::runtime_error("Name: " + bounded(name) + " is already used by other element in the store!\n");
}

} // namespace kestrum
