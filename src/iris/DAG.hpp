/*
 * Stores a set of successors per node and derives from it an order in which a node stands before
 * all it feeds. Edits clear isSorted, and computeTopologicalSort() builds the order anew by
 * running visit() from nodes not yet finished. addEdge() sorts at once, since a failed sort is how
 * it finds a cycle; after the other edits the caller has to check sorted() before relying on
 * order(). Nothing here locks, so callers serialise access.
 */
#pragma once
// Which node feeds which, kept acyclic: an edge that would close a cycle is refused.
#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace iris::detail {

template <class Key>
class DAG {
public:
    bool addNode(const Key& key)
    {
        if (successors.contains(key)) return false;
        isSorted = false;
        successors.emplace(key, std::unordered_set<Key>{});
        return true;
    }

    bool removeNode(const Key& key)
    {
        if (!successors.contains(key)) return false;
        isSorted = false;
        // Any other set may name the node. An entry left behind would lead visit() to a key that
        // is gone, and at() would throw.
        for (auto& [node, next] : successors) next.erase(key);
        successors.erase(key);
        return true;
    }

    bool addEdge(const Key& from, const Key& to)
    {
        if (from == to || !successors.contains(from) || !successors.contains(to)) return false;
        isSorted = false;
        const bool inserted = successors[from].insert(to).second;
        computeTopologicalSort();
        if (!isSorted) {
            // The edge closed a cycle: back to the DAG as it was.
            if (inserted) successors[from].erase(to);
            // The failed sort emptied topologicalOrder, so the order has to be built again without
            // the edge.
            computeTopologicalSort();
            return false;
        }
        return true;
    }

    bool removeEdge(const Key& from, const Key& to)
    {
        auto it = successors.find(from);
        if (it == successors.end()) return false;
        isSorted = false;
        return it->second.erase(to) > 0;
    }

    bool hasEdge(const Key& from, const Key& to) const
    {
        auto it = successors.find(from);
        return it != successors.end() && it->second.contains(to);
    }

    bool hasNode(const Key& key) const { return successors.contains(key); }

    // Depth first, in reverse finishing order; empty and unsorted when there is a cycle.
    void computeTopologicalSort()
    {
        std::deque<Key> order;
        std::unordered_set<Key> finished;
        std::unordered_set<Key> entered;
        bool cycle = false;
        for (const auto& [node, next] : successors) {
            if (finished.contains(node)) continue;
            if (!visit(node, entered, finished, order)) {
                cycle = true;
                break;
            }
        }
        topologicalOrder.clear();
        if (cycle) {
            isSorted = false;
            return;
        }
        topologicalOrder.assign(order.begin(), order.end());
        isSorted = true;
    }

    bool sorted() const { return isSorted; }
    const std::vector<Key>& order() const { return topologicalOrder; }

private:
    // Iterative, so a long chain of nodes cannot overflow the stack.
    bool visit(const Key& start, std::unordered_set<Key>& entered, std::unordered_set<Key>& finished,
               std::deque<Key>& order) const
    {
        using Iterator = typename std::unordered_set<Key>::const_iterator;
        struct Frame {
            Key node;
            Iterator next;
            Iterator end;
        };
        std::vector<Frame> stack;
        const auto enter = [&](const Key& node) {
            entered.insert(node);
            const auto& set = successors.at(node);
            stack.push_back(Frame{node, set.begin(), set.end()});
        };
        enter(start);
        while (!stack.empty()) {
            auto& frame = stack.back();
            if (frame.next == frame.end) {
                finished.insert(frame.node);
                // A node finishes after all it feeds, so it goes in front of them. With edges 1 to
                // 2 and 2 to 3, a start at 2 gives 2, 3; a later start at 1 skips 2 and gives 1,
                // 2, 3.
                order.push_front(frame.node);
                stack.pop_back();
                continue;
            }
            // Copied and stepped past before enter(), whose push_back may move the frames and
            // leave `frame` dangling.
            const Key successor = *frame.next++;
            if (finished.contains(successor)) continue;
            // Entered but not finished means still on the stack, so the path has come back to
            // itself. Finished nodes stay in `entered` too, which is why they are tested first: a
            // node reached by two branches is no cycle.
            if (entered.contains(successor)) return false;
            enter(successor);
        }
        return true;
    }

    bool isSorted = false;
    std::vector<Key> topologicalOrder;
    std::unordered_map<Key, std::unordered_set<Key>> successors;
};

} // namespace iris::detail
