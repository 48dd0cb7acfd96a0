customers.dat
customers.csv
N,1,6
C,7,24
U,31,20
c,51,2
F,53,12,>,1000
n,65,8
