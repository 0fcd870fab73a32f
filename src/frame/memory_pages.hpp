// Large arrays of a run (a value per cell, a million cells and more) are
// touched page by page the first time they are written; with the system's
// small pages that is a fault every 4 KiB, which costs a national run
// seconds. Where the system offers large pages on request, ask for them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/work_sharing.hpp"
#include "frame/worker_team.hpp"

namespace kelvaro {

// Asks the system to back the whole large pages inside [data, data + bytes)
// with large pages; nothing happens where it cannot.
void prefer_large_pages(void* data, std::size_t bytes);

// Fresh storage [data, data + bytes).
struct FreshRoom {
    void* data;
    std::size_t bytes;
};
// Zeroes every room, a large page's span at a time, in one round on up to
// `threads` threads of the team. Fresh storage is slow at its first write,
// page by page (the faults, and under a virtual machine the host backing
// each page); writing it first on several threads spreads that cost.
void zero_on_team(WorkerTeam& team, std::size_t threads, std::span<const FreshRoom> rooms);

// `values` holds n copies of `value`, its storage (when it must grow) asked
// to be backed by large pages before the first write.
template <class T>
void assign_on_large_pages(std::vector<T>& values, std::size_t n, const T& value) {
    if (values.capacity() < n) {
        values.clear();
        values.reserve(n);
        prefer_large_pages(values.data(), n * sizeof(T));
    }
    values.assign(n, value);
}

// Storage for at least n elements in each of `values`: where one must grow,
// fresh storage asked to be backed by large pages, and what it held dropped;
// the fresh storage of all of them first written on the team in one round.
template <class... T>
void make_rooms_on_team_pages(WorkerTeam& team, std::size_t threads, std::size_t n, std::vector<T>&... values) {
    static_assert((std::is_trivially_copyable_v<T> && ...));
    FreshRoom rooms[sizeof...(T)];
    std::size_t count = 0;
    const auto take_room = [&](auto& v) {
        if (v.capacity() >= n) return;
        std::remove_reference_t<decltype(v)> room;
        room.reserve(n);
        prefer_large_pages(room.data(), n * sizeof(v[0]));
        rooms[count++] = FreshRoom{room.data(), n * sizeof(v[0])};
        v = std::move(room);
    };
    (take_room(values), ...);
    zero_on_team(team, threads, std::span<const FreshRoom>(rooms, count));
}

// `values` holds n copies of `value`; when its storage must grow, the fresh
// storage is first written on the team (make_rooms_on_team_pages).
template <class T>
void assign_on_team_pages(WorkerTeam& team, std::size_t threads, std::vector<T>& values, std::size_t n,
                          const T& value) {
    make_rooms_on_team_pages(team, threads, n, values);
    values.assign(n, value);
}

// A copy of `from` in fresh storage first written on the team.
template <class T>
std::vector<T> copy_on_team_pages(WorkerTeam& team, std::size_t threads, const std::vector<T>& from) {
    std::vector<T> copy;
    make_rooms_on_team_pages(team, threads, from.size(), copy);
    copy.assign(from.begin(), from.end());
    return copy;
}

// Room in `values` for `more` elements past those it holds: a table read in
// windows makes room for a window's records before it takes them. When it
// must grow it takes room for at least `likely` elements, and a quarter more
// than it had, the whole room first written on the team (on the threads
// `sharing` gives the elements) and what it held moved there; room it has
// already was written so when it was taken.
template <class T>
void make_room_for_more_on_team_pages(WorkerTeam& team, const WorkSharing& sharing, std::vector<T>& values,
                                      std::size_t more, std::size_t likely = 0) {
    const std::size_t n = values.size() + more;
    if (n <= values.capacity()) return;
    const std::size_t room = std::max({n, likely, values.capacity() + values.capacity() / 4});
    std::vector<T> grown;
    make_rooms_on_team_pages(team, sharing.threads_or_one(room, team), room, grown);
    grown.insert(grown.end(), values.begin(), values.end());
    values.swap(grown);
}

}  // namespace kelvaro
